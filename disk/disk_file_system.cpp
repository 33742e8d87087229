// Platform file: the descriptor calls behind DiskFileSystem for Windows and
// for POSIX systems.
#include "disk/disk_file_system.h"

#include <cerrno>
#include <climits>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vintok::disk {
namespace {

std::error_code LastError() { return {errno, std::generic_category()}; }

#ifdef _WIN32

int OpenDescriptor(const std::string& path, OpenMode mode) {
  // Binary: the files carry CR LF already and must not get a second CR.
  int flags = _O_BINARY | _O_NOINHERIT;
  switch (mode) {
    case OpenMode::Read:
      flags |= _O_RDONLY;
      break;
    case OpenMode::Append:
      flags |= _O_RDWR | _O_APPEND;
      break;
    case OpenMode::CreateNew:
      flags |= _O_RDWR | _O_APPEND | _O_CREAT | _O_EXCL;
      break;
    case OpenMode::Replace:
      flags |= _O_WRONLY | _O_CREAT | _O_TRUNC;
      break;
  }
  return _open(path.c_str(), flags, _S_IREAD | _S_IWRITE);
}
std::error_code DescriptorSize(int fd, uint64_t& size) {
  struct _stati64 info;
  if (_fstati64(fd, &info) != 0) return LastError();
  size = static_cast<uint64_t>(info.st_size);
  return {};
}
long long ReadSomeAt(int fd, uint64_t offset, char* data, size_t count) {
  if (_lseeki64(fd, static_cast<long long>(offset), SEEK_SET) < 0) return -1;
  const unsigned int chunk = count > INT_MAX ? INT_MAX : static_cast<unsigned int>(count);
  return _read(fd, data, chunk);
}
long long WriteSome(int fd, const char* data, size_t count) {
  const unsigned int chunk = count > INT_MAX ? INT_MAX : static_cast<unsigned int>(count);
  return _write(fd, data, chunk);
}
int SyncDescriptor(int fd) { return _commit(fd); }
std::error_code TruncateDescriptor(int fd, uint64_t size) {
  const errno_t result = _chsize_s(fd, static_cast<long long>(size));
  return result == 0 ? std::error_code() : std::error_code(result, std::generic_category());
}
int CloseDescriptor(int fd) { return _close(fd); }
int RemovePath(const std::string& path) { return _unlink(path.c_str()); }
FileKind KindOfMode(unsigned mode) {
  if ((mode & _S_IFMT) == _S_IFREG) return FileKind::Regular;
  if ((mode & _S_IFMT) == _S_IFDIR) return FileKind::Folder;
  return FileKind::Other;
}
FileKind KindOf(const std::string& path) {
  struct _stati64 info;
  if (_stati64(path.c_str(), &info) != 0) return FileKind::Missing;
  return KindOfMode(info.st_mode);
}
FileKind DescriptorKind(int fd) {
  struct _stati64 info;
  if (_fstati64(fd, &info) != 0) return FileKind::Missing;
  return KindOfMode(info.st_mode);
}

#else

int OpenDescriptor(const std::string& path, OpenMode mode) {
  // Non-blocking: should a FIFO take the path after the look, the open still
  // returns at once (regular files ignore the flag).
  int flags = O_CLOEXEC | O_NONBLOCK;
  switch (mode) {
    case OpenMode::Read:
      flags |= O_RDONLY;
      break;
    case OpenMode::Append:
      flags |= O_RDWR | O_APPEND;
      break;
    case OpenMode::CreateNew:
      flags |= O_RDWR | O_APPEND | O_CREAT | O_EXCL;
      break;
    case OpenMode::Replace:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
  }
  int fd;
  do fd = ::open(path.c_str(), flags, 0666);
  while (fd < 0 && errno == EINTR);
  return fd;
}
std::error_code DescriptorSize(int fd, uint64_t& size) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return LastError();
  size = static_cast<uint64_t>(info.st_size);
  return {};
}
long long ReadSomeAt(int fd, uint64_t offset, char* data, size_t count) {
  return ::pread(fd, data, count, static_cast<off_t>(offset));
}
long long WriteSome(int fd, const char* data, size_t count) { return ::write(fd, data, count); }
int SyncDescriptor(int fd) { return ::fsync(fd); }
std::error_code TruncateDescriptor(int fd, uint64_t size) {
  int result;
  do result = ::ftruncate(fd, static_cast<off_t>(size));
  while (result != 0 && errno == EINTR);
  return result == 0 ? std::error_code() : LastError();
}
int CloseDescriptor(int fd) { return ::close(fd); }
int RemovePath(const std::string& path) { return ::unlink(path.c_str()); }
FileKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Folder;
  return FileKind::Other;
}
FileKind KindOf(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return FileKind::Missing;
  return KindOfMode(info.st_mode);
}
FileKind DescriptorKind(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return FileKind::Missing;
  return KindOfMode(info.st_mode);
}

#endif

class DiskFile final : public File {
 public:
  explicit DiskFile(int fd) : fd_(fd) {}
  ~DiskFile() override {
    if (fd_ >= 0) CloseDescriptor(fd_);
  }
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  std::error_code Size(uint64_t& size) override {
    if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
    return DescriptorSize(fd_, size);
  }

  std::error_code ReadAt(uint64_t offset, size_t count, std::string& bytes) override {
    bytes.clear();
    if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
    bytes.resize(count);
    size_t got = 0;
    while (got < count) {
      const long long read = ReadSomeAt(fd_, offset + got, bytes.data() + got, count - got);
      if (read < 0) {
        if (errno == EINTR) continue;
        const std::error_code error = LastError();
        bytes.clear();
        return error;
      }
      if (read == 0) break;  // the end of the file
      got += static_cast<size_t>(read);
    }
    bytes.resize(got);
    return {};
  }

  std::error_code Write(std::string_view bytes) override {
    if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
    while (!bytes.empty()) {
      const long long written = WriteSome(fd_, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return LastError();
      }
      // A write that takes nothing without an error is a full disk.
      if (written == 0) return std::make_error_code(std::errc::no_space_on_device);
      bytes.remove_prefix(static_cast<size_t>(written));
    }
    return {};
  }

  std::error_code Sync() override {
    if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
    return SyncDescriptor(fd_) == 0 ? std::error_code() : LastError();
  }

  std::error_code Truncate(uint64_t size) override {
    if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
    return TruncateDescriptor(fd_, size);
  }

  std::error_code Close() override {
    if (fd_ < 0) return {};
    const int fd = fd_;
    fd_ = -1;  // the descriptor is gone even when closing reports an error
    return CloseDescriptor(fd) == 0 ? std::error_code() : LastError();
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<File> DiskFileSystem::Open(const std::string& path, OpenMode mode,
                                           std::error_code& error) {
  // A FIFO blocks the open until a writer comes, a device may never end:
  // neither is opened. Folders go on to the system's own refusal.
  if (KindOf(path) == FileKind::Other) {
    error = DiskError::NotRegularFile;
    return nullptr;
  }
  const int fd = OpenDescriptor(path, mode);
  if (fd < 0) {
    error = LastError();
    return nullptr;
  }
  // The path may have been replaced between the look and the open.
  if (DescriptorKind(fd) == FileKind::Other) {
    CloseDescriptor(fd);
    error = DiskError::NotRegularFile;
    return nullptr;
  }
  error.clear();
  return std::make_unique<DiskFile>(fd);
}

FileKind DiskFileSystem::Kind(const std::string& path) { return KindOf(path); }

std::error_code DiskFileSystem::Remove(const std::string& path) {
  return RemovePath(path) == 0 ? std::error_code() : LastError();
}

}  // namespace vintok::disk
