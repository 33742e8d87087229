#pragma once

// The two stations of the hub's end-to-end tests, each in a folder of its
// own with its archive (ibutton.reads.csv) and a real vintok-sync process
// following it, under the logins InitEventHub makes.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "disk/disk_file_system.h"
#include "fixed_clock.h"
#include "readout/append_file.h"
#include "readout/readout_archive.h"
#include "sync_process.h"
#include "test_cluster.h"
#include "test_files.h"

namespace vintok::testing {

class StationSyncs {
 public:
  StationSyncs(const TestCluster& cluster, const TempDir& dir) {
    const std::vector<std::string> stations{"station1", "station2"}, passwords{"one", "two"};
    for (size_t i = 0; i < stations.size(); ++i) {
      std::filesystem::create_directory(dir.File(stations[i]));
      archives.push_back(dir.File(stations[i] + "/ibutton.reads.csv"));
      syncs.push_back(std::make_unique<SyncProcess>(
          std::vector<std::string>{"--hub", cluster.Conninfo(stations[i], passwords[i]),
                                   "--station", stations[i], archives[i], "--retry-max", "0.3"},
          dir.File(stations[i] + ".log")));
    }
  }

  // Appends `read` to the archive of station 0 or 1 as the reader does.
  void Append(size_t station, const readout::ArchivedRead& read) {
    ASSERT_EQ(readout::AppendBlock(disk_, clock_, archives[station], readout::ArchiveHeader(),
                                   readout::ArchiveRecord(read)),
              std::nullopt);
  }

  std::vector<std::string> archives;
  std::vector<std::unique_ptr<SyncProcess>> syncs;

 private:
  disk::DiskFileSystem disk_;
  vintok::testing::FixedClock clock_{
      vintok::testing::FixedClock::Waits::Real};  // a real sync process follows the archives
};

}  // namespace vintok::testing
