// An open file on a POSIX descriptor with the sharing rules of the table engine's platform:
// exclusive openers keep other writers out, shared writers keep exclusive openers out, readers
// are never refused. Sharing and byte-range locks are open-file-description locks, so two opens
// in one process conflict as two processes do, and every lock vanishes with its descriptor.
// Positioned reads and writes only (an exclusive opener may also store inside the file through
// a mapping of it); the caller keeps any notion of a current position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// What this opener may do with the file.
enum class FileAccess { Read, ReadWrite };
// What others may do while this opener has the file open.
enum class FileShare { DenyWrite, DenyNone };

// The error code a lock conflict reports through File::LastError().
constexpr int kErrorLockViolation = 33;

// The messages of EFOpenError (fmt placeholders): the path and the system's reason; the path
// and what kind of file it is instead ("a directory", ...).
inline constexpr const char* kCannotOpenFile = "Cannot open file \"{}\". {}";
inline constexpr const char* kNotRegularFile =
    "Cannot open file \"{}\". It is {}, not a regular file.";

enum class LockResult { Locked, Violation, Failed };

class File {
 public:
  // Opens an existing regular file. Throws EFOpenError when it is missing, not permitted, not
  // a regular file (a directory, a FIFO, a device, a loop of symbolic links: the message says
  // which; a FIFO is never waited on) or held by another opener in a way the sharing rules
  // forbid ("sharing violation").
  File(const std::string& path, FileAccess access, FileShare share);
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Creates the file when missing (an existing file is left as it is). Throws EFOpenError.
  static void CreateEmpty(const std::string& path);
  // True when something is at `path`: a file of any kind, or a loop of symbolic links.
  static bool Exists(const std::string& path);
  // True when this process may open the existing file at `path` for writing, as its effective
  // user and groups (a file on a read-only file system may not be).
  static bool Writable(const std::string& path);
  // `path` when that file exists; otherwise a file in the same folder whose name equals the
  // last part of `path` without regard to ASCII case (the first in name order when several
  // do); empty when there is none. Tables copied from DOS and Windows carry such names.
  static std::string FindIgnoringCase(const std::string& path);
  // Removes the file; false when it could not be removed.
  static bool Delete(const std::string& path);

  // Current size in bytes, asked afresh; -1 when the system cannot tell.
  int64_t Size() const;
  // What shows that a process wrote the file: its size and the time of its last change (ns
  // since the epoch), asked afresh, and how long ago that change was by the system's clock
  // (ns). Size -1: the system cannot tell. Two writes within one tick of the file system's
  // clock may leave the same time, so an unchanged stamp proves nothing written since only
  // when the change it shows was already old when it was taken.
  struct TChangeStamp {
    int64_t Size = -1;
    int64_t Modified = 0;
    int64_t Age = 0;
    bool SameChange(const TChangeStamp& other) const {
      return Size >= 0 && Size == other.Size && Modified == other.Modified;
    }
  };
  TChangeStamp ChangeStamp() const;
  // Cuts or extends the file to `size` bytes; false on failure.
  bool SetSize(int64_t size);

  // Reads up to `count` bytes at `offset`; returns the number read (short at end of file).
  size_t ReadAt(void* buffer, size_t count, int64_t offset);
  // Writes `count` bytes at `offset`; returns the number stored (short or 0 on failure).
  size_t WriteAt(const void* buffer, size_t count, int64_t offset);

  // Stores `count` bytes at `offset` through a shared mapping of the file instead of a write
  // call, when this opener keeps other writers out (DenyWrite), the file system is one whose
  // stored-into pages never need new room, and the bytes lie wholly inside what this file held
  // without holes when first asked or what WriteAt stored since; false (nothing stored) when
  // not. The bytes land in the system's cache of the file as a write's would, so a killed
  // process keeps them as surely, and readers of the file see them at once. The file's time
  // of change is set with a store unless it was set less than kTouchLagMs before: the time the
  // file shows is never more than that older than its last store, so a reader that trusts
  // only a change older than that misses none.
  bool StoreMapped(const void* buffer, size_t count, int64_t offset);
  static constexpr int64_t kTouchLagMs = 10;
  // The file's bytes at [offset, offset + count) in the mapping StoreMapped stores through,
  // under the same conditions (nullptr when they do not hold): a holder of the file alone
  // reads them there with no call into the system. Valid until the next StoreMapped,
  // MappedBytes or SetSize, which may map the file anew.
  const uint8_t* MappedBytes(int64_t offset, size_t count);
  // Non-blocking lock over [offset, offset+length). Write lock, or a read lock when the file
  // is open read-only. Violation means another opener holds a conflicting lock.
  LockResult Lock(uint64_t offset, uint64_t length);
  void Unlock(uint64_t offset, uint64_t length);

  // Error of the last operation on this file: 0, kErrorLockViolation, or an errno value.
  int LastError() const { return lastError_; }
  FileAccess Access() const { return access_; }

 private:
  // Where [offset, offset + count) lies in the mapping, mapping the file first where needed;
  // nullptr when the bytes may not be reached there (see StoreMapped).
  uint8_t* MappedRange(int64_t offset, size_t count);
  // Maps [0, length) of the file, unmapping what was mapped; false when it cannot.
  bool Map(size_t length);
  void Unmap();

  int fd_ = -1;
  FileAccess access_;
  FileShare share_;
  int lastError_ = 0;
  // StoreMapped: the mapping; whether the file system allows one (once checked); the end of
  // the bytes it may store into, and whether writes since it was asked may have moved it;
  // when it last set the file's time.
  uint8_t* map_ = nullptr;
  size_t mapLength_ = 0;
  bool mapChecked_ = false;
  bool mapUsable_ = false;
  int64_t storableEnd_ = 0;
  bool holeMayHaveMoved_ = true;
  int64_t touchedAt_ = INT64_MIN / 2;
};

}  // namespace platform
