// One append as a second copy of the program would make it, for the
// two-writer tests: appends BLOCK to the file at PATH through the real disk,
// and when the append flushes the file, creates the file SIGNAL and waits
// PAUSE_MS milliseconds first (holding the file's lock), then lets the flush
// succeed ("ok") or fail with an input/output error ("io"). What the append
// ended with goes into RESULT: "appended", or the error's text.
//
//   reliability_append_writer PATH BLOCK PAUSE_MS ok|io SIGNAL RESULT

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

#include "file_bytes.h"
#include "fixed_clock.h"
#include "forwarding_file_system.h"
#include "readout/append_file.h"

namespace {

using namespace vintok;

class PausingDisk final : public testing::ForwardingFileSystem {
 public:
  PausingDisk(std::string path, int pauseMs, bool failFlush, std::string signal)
      : path_(std::move(path)),
        pauseMs_(pauseMs),
        failFlush_(failFlush),
        signal_(std::move(signal)) {}

 protected:
  std::unique_ptr<disk::File> WrapFile(const std::string& path, disk::OpenMode,
                                       std::unique_ptr<disk::File> file) override {
    if (path != path_) return file;
    return std::make_unique<PausingFile>(*this, std::move(file));
  }

 private:
  class PausingFile final : public testing::ForwardingFile {
   public:
    PausingFile(PausingDisk& disk, std::unique_ptr<disk::File> real)
        : ForwardingFile(std::move(real)), disk_(disk) {}
    std::error_code Sync() override {
      testing::WriteBytes(disk_.signal_, "flushing");
      std::this_thread::sleep_for(std::chrono::milliseconds(disk_.pauseMs_));
      if (auto error = Inner().Sync()) return error;
      return disk_.failFlush_ ? std::make_error_code(std::errc::io_error) : std::error_code();
    }

   private:
    PausingDisk& disk_;
  };

  std::string path_;
  int pauseMs_;
  bool failFlush_;
  std::string signal_;
};

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s PATH BLOCK PAUSE_MS ok|io SIGNAL RESULT\n", argv[0]);
    return 2;
  }
  PausingDisk disk(argv[1], std::stoi(argv[3]), std::string(argv[4]) == "io", argv[5]);
  std::string result = "appended";
  try {
    vintok::testing::FixedClock clock{vintok::testing::FixedClock::Waits::Real};
    (void)readout::AppendBlock(disk, clock, argv[1], "", argv[2]);
  } catch (const std::runtime_error& e) {
    result = e.what();
  }
  testing::WriteBytes(argv[6], result);
  return 0;
}
