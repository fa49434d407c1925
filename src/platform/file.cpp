#include "platform/file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include <fmt/format.h>

#include "platform/exceptions.h"
#include "platform/system.h"

namespace platform {
namespace {

// The byte whose lock stands for "this opener writes": far beyond any data or lock byte the
// formats use. Shared writers hold a read lock on it, exclusive openers a write lock.
constexpr uint64_t kShareLockOffset = 0x7FFFFFFF00000000ull;

bool OfdLock(int fd, short type, uint64_t offset, uint64_t length, int& error) {
  struct flock lock;
  std::memset(&lock, 0, sizeof lock);
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  for (;;) {
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    if (errno == EINTR) continue;
    error = errno;
    return false;
  }
}

[[noreturn]] void ThrowOpenError(const std::string& path, const char* reason) {
  throw EFOpenError(fmt::format(kCannotOpenFile, path, reason));
}

// What a file of this mode is, for a message; nullptr for a regular file.
const char* NonRegularKind(mode_t mode) {
  if (S_ISREG(mode)) return nullptr;
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

[[noreturn]] void ThrowNotRegular(const std::string& path, const char* kind) {
  throw EFOpenError(fmt::format(kNotRegularFile, path, kind));
}

}  // namespace

File::File(const std::string& path, FileAccess access, FileShare share)
    : access_(access), share_(share) {
  // Non-blocking, so that a FIFO is refused below instead of waiting for a writer.
  const int flags = (access == FileAccess::Read ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK;
  do {
    fd_ = ::open(path.c_str(), flags);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    if (errno == ELOOP) ThrowOpenError(path, "It is a loop of symbolic links.");
    if (errno == EISDIR) ThrowNotRegular(path, "a directory");
    ThrowOpenError(path, std::strerror(errno));
  }
  struct stat st;
  const char* kind = ::fstat(fd_, &st) != 0 ? "not a regular file" : NonRegularKind(st.st_mode);
  if (kind != nullptr || ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd_);
    fd_ = -1;
    ThrowNotRegular(path, kind != nullptr ? kind : "not a regular file");
  }

  if (access == FileAccess::ReadWrite) {
    const short type = share == FileShare::DenyWrite ? F_WRLCK : F_RDLCK;
    int error = 0;
    if (!OfdLock(fd_, type, kShareLockOffset, 1, error)) {
      ::close(fd_);
      fd_ = -1;
      if (error == EAGAIN || error == EACCES)
        ThrowOpenError(path, "The file is in use by another process (sharing violation).");
      ThrowOpenError(path, std::strerror(error));
    }
  }
}

File::~File() {
  Unmap();
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// File systems that give a page of a file its room when it is first written: a store through
// a mapping into such a page never fails for want of space (which would end the process).
bool StoresInPlace(int fd) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  return fs.f_type == EXT4_SUPER_MAGIC || fs.f_type == XFS_SUPER_MAGIC || fs.f_type == TMPFS_MAGIC;
}

// Mapped lengths grow by this much at least, so that a growing file is mapped again seldom.
constexpr size_t kMapStep = size_t(16) << 20;

}  // namespace

uint8_t* File::MappedRange(int64_t offset, size_t count) {
  if (access_ != FileAccess::ReadWrite || share_ != FileShare::DenyWrite) return nullptr;
  if (!mapChecked_) {
    mapChecked_ = true;
    mapUsable_ = StoresInPlace(fd_);
  }
  if (!mapUsable_ || offset < 0) return nullptr;
  const auto end = static_cast<size_t>(offset) + count;
  // Bytes up to the first hole have their room; a hole would need it when stored into. The
  // file is asked again only after writes past what was storable.
  if (int64_t(end) > storableEnd_ && holeMayHaveMoved_) {
    holeMayHaveMoved_ = false;
    const off_t hole = ::lseek(fd_, 0, SEEK_HOLE);
    storableEnd_ = hole > 0 ? hole : 0;
  }
  if (int64_t(end) > storableEnd_) return nullptr;
  if (end > mapLength_ && !Map(std::max(end + kMapStep, 2 * mapLength_))) {
    mapUsable_ = false;
    return nullptr;
  }
  return map_ + offset;
}

bool File::StoreMapped(const void* buffer, size_t count, int64_t offset) {
  uint8_t* bytes = MappedRange(offset, count);
  if (bytes == nullptr) return false;
  std::memcpy(bytes, buffer, count);
  // A store changes the file's time only through a write call: set here, never more than
  // kTouchLagMs after a store.
  const int64_t now = CoarseMilliseconds();
  if (now - touchedAt_ >= kTouchLagMs) {
    touchedAt_ = now;
    ::futimens(fd_, nullptr);
  }
  return true;
}

const uint8_t* File::MappedBytes(int64_t offset, size_t count) {
  return MappedRange(offset, count);
}

bool File::Map(size_t length) {
  Unmap();
  const long page = ::sysconf(_SC_PAGESIZE);
  length = (length + static_cast<size_t>(page) - 1) / static_cast<size_t>(page) *
           static_cast<size_t>(page);
  // Mapping past the end of the file is allowed; only the bytes inside it are ever touched.
  void* map = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (map == MAP_FAILED) return false;
  map_ = static_cast<uint8_t*>(map);
  mapLength_ = length;
  return true;
}

void File::Unmap() {
  if (map_ != nullptr) ::munmap(map_, mapLength_);
  map_ = nullptr;
  mapLength_ = 0;
}

void File::CreateEmpty(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) ThrowOpenError(path, std::strerror(errno));
  ::close(fd);
}

bool File::Exists(const std::string& path) {
  struct stat st;
  // A loop of symbolic links is something that is there, if no file.
  return ::stat(path.c_str(), &st) == 0 || errno == ELOOP;
}

bool File::Writable(const std::string& path) {
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

std::string File::FindIgnoringCase(const std::string& path) {
  if (Exists(path)) return path;
  namespace fs = std::filesystem;
  auto lower = [](std::string text) {
    for (char& c : text)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
  };
  const fs::path wanted(path);
  const std::string wantedName = lower(wanted.filename().string());
  const fs::path folder = wanted.has_parent_path() ? wanted.parent_path() : fs::path(".");
  std::error_code error;
  std::string found;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (lower(name) != wantedName || !Exists(it->path().string())) continue;
    if (found.empty() || name < fs::path(found).filename().string())
      found = (wanted.has_parent_path() ? (wanted.parent_path() / name) : fs::path(name)).string();
  }
  return found;
}

bool File::Delete(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

int64_t File::Size() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

File::TChangeStamp File::ChangeStamp() const {
  TChangeStamp stamp;
  struct stat st;
  if (::fstat(fd_, &st) != 0) return stamp;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  stamp.Size = st.st_size;
  stamp.Modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.Age = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec - stamp.Modified;
  return stamp;
}

bool File::SetSize(int64_t size) {
  // A file cut shorter has fewer bytes to store into; one made longer gains only a hole.
  if (storableEnd_ > size) storableEnd_ = size;
  for (;;) {
    if (::ftruncate(fd_, static_cast<off_t>(size)) == 0) {
      lastError_ = 0;
      return true;
    }
    if (errno != EINTR) break;
  }
  lastError_ = errno;
  return false;
}

size_t File::ReadAt(void* buffer, size_t count, int64_t offset) {
  auto* out = static_cast<char*>(buffer);
  size_t done = 0;
  lastError_ = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      lastError_ = errno;
      break;
    }
  }
  return done;
}

size_t File::WriteAt(const void* buffer, size_t count, int64_t offset) {
  const auto* in = static_cast<const char*>(buffer);
  size_t done = 0;
  lastError_ = 0;
  while (done < count) {
    const ssize_t n = ::pwrite(fd_, in + done, count - done, static_cast<off_t>(offset + done));
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      lastError_ = n < 0 ? errno : ENOSPC;
      break;
    }
  }
  // What a write stored right after the storable bytes has its room too; one further on may
  // have filled a hole.
  if (offset + int64_t(done) > storableEnd_) {
    if (offset <= storableEnd_)
      storableEnd_ = offset + int64_t(done);
    else
      holeMayHaveMoved_ = true;
  }
  return done;
}

LockResult File::Lock(uint64_t offset, uint64_t length) {
  const short type = access_ == FileAccess::Read ? F_RDLCK : F_WRLCK;
  int error = 0;
  if (OfdLock(fd_, type, offset, length, error)) {
    lastError_ = 0;
    return LockResult::Locked;
  }
  if (error == EAGAIN || error == EACCES) {
    lastError_ = kErrorLockViolation;
    return LockResult::Violation;
  }
  lastError_ = error;
  return LockResult::Failed;
}

void File::Unlock(uint64_t offset, uint64_t length) {
  int error = 0;
  OfdLock(fd_, F_UNLCK, offset, length, error);
}

}  // namespace platform
