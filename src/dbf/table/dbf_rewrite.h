// Replacing a table's files (table, memo, index files) with new ones as one change, so that a
// crash, a kill or a full disk at any point leaves a sound table behind. The new files are
// written beside the old ones under the name "<stem>~new.<ext>" (buch.dbf -> buch~new.dbf, its
// memo buch~new.dbt: the new table finds its companions by its own name), synced, and then put
// in place in this order:
//   1. the old table file is renamed to "<stem>~old.<ext>" (from here on the table's name is
//      free: nobody opens a mixture),
//   2. every old companion file is renamed to its ~old name,
//   3. every new companion file is renamed to its real name,
//   4. the new table file is renamed to its real name (the change is made),
//   5. the ~old files are removed.
// So whenever a file stands under the table's name, the files under its companions' names
// belong to it; ~new files beside it are an unfinished rewrite's, ~old files a finished one's,
// and neither is part of the table. When the table's name is free, its old files are whole
// under their ~old names. InspectLeftovers tells which case a folder is in and RecoverLeftovers
// puts it right (the old table back, leftovers removed). Names are compared without regard to
// ASCII case, as companion files are found.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class File;
}

namespace dbf {

// Called before each step of a rewrite with the step's number (from 1, counted over the
// writer's own steps and the swap's) and what it does; a test stops a rewrite there.
using TRewriteStepHook = std::function<void(int32_t step, const std::string& what)>;

class TTableRewrite {
 public:
  // `files`: the paths of the table's files as they are now or will be, the table file first.
  // A companion that does not exist yet may be listed (a new memo file); one the new table no
  // longer needs is removed with the old files when no new file was written for it.
  TTableRewrite(std::vector<std::string> files, TRewriteStepHook hook);
  // Removes the new files unless Commit finished: an abandoned rewrite leaves nothing behind.
  ~TTableRewrite();
  TTableRewrite(const TTableRewrite&) = delete;
  TTableRewrite& operator=(const TTableRewrite&) = delete;

  static std::string NewName(const std::string& path);
  static std::string OldName(const std::string& path);
  // The ~new path of file `index` of the list.
  std::string NewPath(size_t index) const { return NewName(FFiles.at(index)); }
  const std::vector<std::string>& Files() const { return FFiles; }

  // Removes ~new and ~old files of earlier rewrites that hold the names this one needs;
  // throws EDbfError when the table's name is free (an interrupted rewrite that RecoverLeftovers
  // must settle first).
  void Prepare();
  // One step of the writer of the new files: calls the hook.
  void Step(const std::string& what);
  // Syncs the new files and the folder, then puts them in place as described above. Throws
  // EDbfWriteError when a sync or a rename fails before the change is made (the old table is
  // then whole under its name again); failures to remove ~old files afterwards are ignored:
  // the table is sound and InspectLeftovers names them.
  void Commit();

 private:
  void Rename(const std::string& from, const std::string& to);

  std::vector<std::string> FFiles;
  TRewriteStepHook FHook;
  int32_t FStep = 0;
  bool FCommitted = false;
};

// What an interrupted rewrite left beside the table `tablePath`.
struct TRewriteLeftovers {
  // True when no file stands under the table's name but its ~old table file does: a rewrite
  // stopped while putting files in place; the old table is whole under its ~old names.
  bool TableBetweenFiles = false;
  std::vector<std::string> NewFiles;  // <stem>~new.* files
  std::vector<std::string> OldFiles;  // <stem>~old.* files
  bool Empty() const { return !TableBetweenFiles && NewFiles.empty() && OldFiles.empty(); }
};
TRewriteLeftovers InspectLeftovers(const std::string& tablePath);
// Puts the old table back when it is between files (its ~old files renamed to their names, the
// table file last) and removes every leftover. Returns what it did, one sentence per file.
// Throws EDbfWriteError when a rename fails.
std::vector<std::string> RecoverLeftovers(const std::string& tablePath);

// A new file written from its start in large pieces. Throws EDbfWriteError "Error while
// writing occurred. (Disk full?)" when a write stores less than it was given.
class TSequentialWriter {
 public:
  // Creates the file anew (one at `path` is removed first).
  explicit TSequentialWriter(const std::string& path);
  ~TSequentialWriter();
  TSequentialWriter(const TSequentialWriter&) = delete;
  TSequentialWriter& operator=(const TSequentialWriter&) = delete;
  void Append(const uint8_t* bytes, size_t count);
  // Writes what is buffered.
  void Drain();
  // Overwrites bytes already written (a header once its counts are known).
  void Patch(const uint8_t* bytes, size_t count, int64_t offset);

 private:
  static constexpr size_t kBufferBytes = 1 << 20;
  void WriteNow(const uint8_t* bytes, size_t count);
  std::unique_ptr<platform::File> FFile;
  std::vector<uint8_t> FBuffer;
  int64_t FWritten = 0;
};

// Copies the first `bytes` bytes of `from` (all when negative) into a new file `to`.
void CopyFileBytes(const std::string& from, const std::string& to, int64_t bytes = -1);

// True when both paths name one existing file (however they are written).
bool SameFile(const std::string& a, const std::string& b);

// Flushes a file's data (or a folder's entries) to the disk; false on failure.
bool SyncPath(const std::string& path);

}  // namespace dbf
