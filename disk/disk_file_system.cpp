// Platform file: the descriptor calls behind DiskFileSystem for Windows and
// for POSIX systems.
#include "disk/disk_file_system.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "base/windows_api.h"
// After windows.h, which it needs.
#include <shlobj.h>
#else
#include <fcntl.h>
#include <sys/file.h>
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
    case OpenMode::AppendOrCreate:
      flags |= _O_RDWR | _O_APPEND | _O_CREAT;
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
std::error_code WindowsError(DWORD code) {
  return {static_cast<int>(code), std::system_category()};
}
std::error_code DescriptorIdentity(int fd, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &info))
    return WindowsError(GetLastError());
  identity.volume = info.dwVolumeSerialNumber;
  identity.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return {};
}
// Windows locks byte ranges; the whole possible range stands for the file.
std::error_code LockDescriptor(int fd) {
  OVERLAPPED start = {};
  if (LockFileEx(reinterpret_cast<HANDLE>(_get_osfhandle(fd)),
                 LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                 &start))
    return {};
  const DWORD code = GetLastError();
  if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return DiskError::LockedByAnother;
  return WindowsError(code);
}
// Windows lets go of a lock only some time after its handle closes: it is
// let go first.
void UnlockDescriptor(int fd) {
  OVERLAPPED start = {};
  UnlockFileEx(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), 0, MAXDWORD, MAXDWORD, &start);
}
int CloseDescriptor(int fd) { return _close(fd); }
int RemovePath(const std::string& path) { return _unlink(path.c_str()); }
// Windows keeps a folder's entries on the disk by itself.
std::error_code SyncFolderOf(const std::string&) { return {}; }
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
// Only an attempt tells whether Windows lets this user create a file there.
bool FolderTakesNewFiles(const std::string&) { return true; }
// Documents as the shell knows it (moved, redirected to a server, or in
// another language), in the code page every path of the program is in. A
// folder whose name that code page cannot spell is not told: a path with
// replaced letters would lead somewhere else.
std::string UserFilesFolderPath() {
  PWSTR wide = nullptr;
  const HRESULT found = SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_CREATE, nullptr, &wide);
  std::string path;
  BOOL replaced = FALSE;
  const int size = SUCCEEDED(found) ? WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1,
                                                          nullptr, 0, nullptr, &replaced)
                                    : 0;
  if (size > 1 && !replaced) {
    path.resize(static_cast<size_t>(size));
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, path.data(), size, nullptr,
                        &replaced);
    path.resize(static_cast<size_t>(size - 1));  // the terminating NUL
    if (path.back() != '\\') path += '\\';
  }
  CoTaskMemFree(wide);
  return replaced ? std::string() : path;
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
    case OpenMode::AppendOrCreate:
      flags |= O_RDWR | O_APPEND | O_CREAT;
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
std::error_code DescriptorIdentity(int fd, FileIdentity& identity) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return LastError();
  identity.volume = static_cast<uint64_t>(info.st_dev);
  identity.index = static_cast<uint64_t>(info.st_ino);
  return {};
}
// flock: the lock belongs to the open file, so that two opens in one process
// exclude each other as two programs do.
std::error_code LockDescriptor(int fd) {
  int result;
  do result = ::flock(fd, LOCK_EX | LOCK_NB);
  while (result != 0 && errno == EINTR);
  if (result == 0) return {};
  if (errno == EWOULDBLOCK) return DiskError::LockedByAnother;
  return LastError();
}
void UnlockDescriptor(int) {}  // closing the descriptor lets go of it
int CloseDescriptor(int fd) { return ::close(fd); }
int RemovePath(const std::string& path) { return ::unlink(path.c_str()); }
std::error_code SyncFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  int fd;
  do fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return LastError();
  std::error_code error;
  if (::fsync(fd) != 0) error = LastError();
  ::close(fd);
  return error;
}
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
bool FolderTakesNewFiles(const std::string& path) {
  return ::access(path.c_str(), W_OK | X_OK) == 0;
}
// A relative HOME would move with the working folder: not told.
std::string UserFilesFolderPath() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home != '/') return {};
  std::string path = home;
  if (path.back() != '/') path += '/';
  return path;
}

#endif

class DiskFile final : public File {
 public:
  explicit DiskFile(int fd) : fd_(fd) {}
  ~DiskFile() override { Close(); }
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

  std::error_code Identity(FileIdentity& identity) override {
    if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
    return DescriptorIdentity(fd_, identity);
  }

  std::error_code TryLock() override {
    if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
    const std::error_code error = LockDescriptor(fd_);
    locked_ = !error;
    return error;
  }

  std::error_code Close() override {
    if (fd_ < 0) return {};
    const int fd = fd_;
    fd_ = -1;  // the descriptor is gone even when closing reports an error
    if (locked_) UnlockDescriptor(fd);
    locked_ = false;
    return CloseDescriptor(fd) == 0 ? std::error_code() : LastError();
  }

 private:
  int fd_;
  bool locked_ = false;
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
    // Windows refuses a folder with "Permission denied", which sends the
    // operator to the file's rights; say what stands there, as POSIX does.
    if (error == std::errc::permission_denied && KindOf(path) == FileKind::Folder)
      error = std::make_error_code(std::errc::is_a_directory);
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

std::error_code DiskFileSystem::Rename(const std::string& from, const std::string& to) {
  // POSIX would replace a file at `to` without a word.
  if (KindOf(to) != FileKind::Missing) return std::make_error_code(std::errc::file_exists);
  return std::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : LastError();
}

std::error_code DiskFileSystem::RenameOver(const std::string& from, const std::string& to) {
#ifdef _WIN32
  // The C runtime's rename refuses an existing target on Windows.
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return {};
  return WindowsError(GetLastError());
#else
  return std::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : LastError();
#endif
}

std::error_code DiskFileSystem::SyncFolder(const std::string& path) { return SyncFolderOf(path); }

std::error_code DiskFileSystem::CreateFolders(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  return error;
}

std::error_code DiskFileSystem::ListFolder(const std::string& path,
                                           std::vector<std::string>& names) {
  names.clear();
  std::error_code error;
  for (std::filesystem::directory_iterator entry(path, error), end; !error && entry != end;
       entry.increment(error))
    names.push_back(entry->path().filename().string());
  if (error) names.clear();
  std::sort(names.begin(), names.end());
  return error;
}

bool DiskFileSystem::TakesNewFiles(const std::string& path) { return FolderTakesNewFiles(path); }

std::string DiskFileSystem::UserFilesFolder() { return UserFilesFolderPath(); }

}  // namespace vintok::disk
