/*
 * Carries out the file swap of a table rewrite and the cleanup after an interrupted one.
 * TTableRewrite clears earlier leftovers in Prepare and counts steps through the hook. In Commit
 * it syncs the ~new files and the folder before renaming old files to ~old and new files into
 * place. A failed rename there hands the folder to RecoverLeftovers, which uses InspectLeftovers
 * to tell whether the table's name is free, then renames the ~old files back or removes them.
 * TSequentialWriter buffers appends up to 1 MiB before writing them at its running offset, and
 * CopyFileBytes streams a file through it.
 */
#include "dbf/table/dbf_rewrite.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "dbf/base/dbf_str.h"
#include "platform/exceptions.h"
#include "platform/file.h"

namespace dbf {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNewMark = "~new";
constexpr const char* kOldMark = "~old";
constexpr const char* kWriteError = STRING_WRITE_ERROR;

// Puts the mark between stem and extension in the same folder: "data/buch.dbf" with "~new" gives
// "data/buch~new.dbf"; a path without an extension just gets the mark appended.
std::string WithMark(const std::string& path, const char* mark) {
  const fs::path p(path);
  fs::path named = p.parent_path() / (p.stem().string() + mark + p.extension().string());
  return named.string();
}

// Lowers only A-Z, so names compare without regard to ASCII case whatever the locale; every other
// byte stays as it is.
std::string AsciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string Folder(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  // A bare file name has an empty parent; "." stands for the current folder so that it can be
  // listed and synced.
  return parent.empty() ? std::string(".") : parent.string();
}

// The extension of a ~old or ~new file whose stem (before the mark) is `stem`, lower-cased;
// empty when `name` is none.
std::string MarkedExtension(const std::string& name, const std::string& stem, const char* mark) {
  const std::string prefix = AsciiLower(stem + mark);
  const std::string lower = AsciiLower(name);
  if (lower.compare(0, prefix.size(), prefix) != 0) return {};
  const std::string rest = lower.substr(prefix.size());
  // Traces with stem "buch" and mark "~old": "BUCH~OLD.DBT" gives ".dbt.", "buch~old" gives ".",
  // and "buch~older.dbt" gives empty. The added dot keeps a file without an extension apart from
  // no match.
  return rest.empty() || rest[0] == '.' ? rest + "." : std::string();
}

[[noreturn]] void ThrowRename(const std::string& from, const std::string& to, int error) {
  throw platform::EDbfWriteError(
      fmt::format("Cannot rename \"{}\" to \"{}\": {}.", from, to, std::strerror(error)));
}

}  // namespace

// fs::equivalent reports an error when either path does not exist; the error_code overload keeps
// that from throwing, and both a failure and two different files give false.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return fs::equivalent(a, b, error) && !error;
}

// Opening read-only works for a folder too, so the same call makes renames durable. fsync is
// retried only while a signal interrupts it; a failed open or any other failure gives false.
bool SyncPath(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int result;
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  ::close(fd);
  return result == 0;
}

TTableRewrite::TTableRewrite(std::vector<std::string> files, TRewriteStepHook hook)
    : FFiles(std::move(files)), FHook(std::move(hook)) {}

TTableRewrite::~TTableRewrite() {
  // FCommitted is set only after the new table file is in place; if Commit threw before that, or
  // was never called, the ~new files are removed here.
  if (FCommitted) return;
  for (size_t i = 0; i < FFiles.size(); ++i) platform::File::Delete(NewPath(i));
}

std::string TTableRewrite::NewName(const std::string& path) {
  return WithMark(path, kNewMark);
}

std::string TTableRewrite::OldName(const std::string& path) {
  return WithMark(path, kOldMark);
}

void TTableRewrite::Prepare() {
  const TRewriteLeftovers leftovers = InspectLeftovers(FFiles.front());
  // Deleting ~old files while the table's name is free would destroy the only whole copy of the
  // table, so that case is refused.
  if (leftovers.TableBetweenFiles)
    throw platform::EDbfError(fmt::format(
        "The table \"{}\" is between the files of an interrupted rewrite; \"repair\" puts the "
        "old table back.",
        FFiles.front()));
  for (const std::string& path : leftovers.NewFiles) platform::File::Delete(path);
  for (const std::string& path : leftovers.OldFiles) platform::File::Delete(path);
  // Also clears the exact ~new and ~old names of each listed file, which covers companions whose
  // stem differs from the table's and so are not found by InspectLeftovers.
  for (size_t i = 0; i < FFiles.size(); ++i) {
    platform::File::Delete(NewPath(i));
    platform::File::Delete(OldName(FFiles[i]));
  }
}

// The writer and Commit both call this, so numbers run on across both; the hook runs before the
// step it names.
void TTableRewrite::Step(const std::string& what) {
  ++FStep;
  if (FHook) FHook(FStep, what);
}

void TTableRewrite::Rename(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) ThrowRename(from, to, errno);
}

void TTableRewrite::Commit() {
  const std::string& table = FFiles.front();
  // Everything is synced before any rename, so after a crash no real name points at a new file
  // whose bytes are not yet on the disk.
  Step("sync the new files");
  for (size_t i = 0; i < FFiles.size(); ++i) {
    const std::string path = NewPath(i);
    if (platform::File::Exists(path) && !SyncPath(path))
      throw platform::EDbfWriteError(fmt::format("Cannot write \"{}\" to the disk.", path));
  }
  if (!SyncPath(Folder(table)))
    throw platform::EDbfWriteError(fmt::format("Cannot sync the folder of \"{}\".", table));
  try {
    Step("rename the old table file");
    Rename(table, OldName(table));
    for (size_t i = 1; i < FFiles.size(); ++i) {
      // A companion that does not exist yet, such as a new memo file, has no old file to move
      // aside.
      if (!platform::File::Exists(FFiles[i])) continue;
      Step("rename an old companion file");
      Rename(FFiles[i], OldName(FFiles[i]));
    }
    for (size_t i = 1; i < FFiles.size(); ++i) {
      // A companion with no ~new file stays under its ~old name and is removed at the end, which
      // drops a file the new table no longer needs.
      if (!platform::File::Exists(NewPath(i))) continue;
      Step("put a new companion file in place");
      Rename(NewPath(i), FFiles[i]);
    }
    Step("put the new table file in place");
    // The table file goes last: until this rename its name is free, which InspectLeftovers reads
    // as the old table being between files.
    Rename(NewPath(0), table);
  } catch (...) {
    // The table's name is still free: the old files go back under their names.
    RecoverLeftovers(table);
    throw;
  }
  // Set before the removals, so that a hook or a later step that throws no longer makes the
  // destructor act.
  FCommitted = true;
  // The first sync makes the renames durable before the ~old files go, the second makes their
  // removal durable; both results are ignored, as the table is already sound.
  SyncPath(Folder(table));
  Step("remove the old files");
  for (const std::string& path : FFiles) platform::File::Delete(OldName(path));
  SyncPath(Folder(table));
}

TRewriteLeftovers InspectLeftovers(const std::string& tablePath) {
  TRewriteLeftovers leftovers;
  const fs::path table(tablePath);
  const std::string stem = table.stem().string();
  std::error_code error;
  // If the folder cannot be listed, error is set and the loop runs zero times, giving no
  // leftovers.
  for (const auto& entry : fs::directory_iterator(Folder(tablePath), error)) {
    const std::string name = entry.path().filename().string();
    if (!MarkedExtension(name, stem, kNewMark).empty())
      leftovers.NewFiles.push_back(entry.path().string());
    else if (!MarkedExtension(name, stem, kOldMark).empty())
      leftovers.OldFiles.push_back(entry.path().string());
  }
  std::sort(leftovers.NewFiles.begin(), leftovers.NewFiles.end());
  std::sort(leftovers.OldFiles.begin(), leftovers.OldFiles.end());
  // Carries the same trailing dot as MarkedExtension: "buch.dbf" gives ".dbf.", which matches
  // "buch~old.dbf".
  const std::string tableExtension = AsciiLower(table.extension().string()) + ".";
  leftovers.TableBetweenFiles =
      !platform::File::Exists(tablePath) &&
      std::any_of(leftovers.OldFiles.begin(), leftovers.OldFiles.end(), [&](const auto& path) {
        return MarkedExtension(fs::path(path).filename().string(), stem, kOldMark) ==
               tableExtension;
      });
  return leftovers;
}

std::vector<std::string> RecoverLeftovers(const std::string& tablePath) {
  const TRewriteLeftovers leftovers = InspectLeftovers(tablePath);
  std::vector<std::string> done;
  const fs::path table(tablePath);
  const std::string stem = table.stem().string();
  // Cuts the mark's length off the stem: "buch~old.dbt" becomes "buch.dbt" in the same folder.
  const auto realName = [&](const std::string& marked) {
    const fs::path path(marked);
    std::string stemOfFile = path.stem().string();
    stemOfFile.resize(stemOfFile.size() - std::strlen(kOldMark));
    return (path.parent_path() / (stemOfFile + path.extension().string())).string();
  };
  // Companions go back first and the old table file last, so the table's name is taken only once
  // its companions stand under their names again.
  if (leftovers.TableBetweenFiles) {
    const std::string tableExtension = AsciiLower(table.extension().string()) + ".";
    std::string oldTable;
    for (const std::string& path : leftovers.OldFiles) {
      if (MarkedExtension(fs::path(path).filename().string(), stem, kOldMark) == tableExtension) {
        oldTable = path;
        continue;
      }
      const std::string target = realName(path);
      if (std::rename(path.c_str(), target.c_str()) != 0) ThrowRename(path, target, errno);
      done.push_back(fmt::format("put the old file \"{}\" back as \"{}\"", path, target));
    }
    if (std::rename(oldTable.c_str(), tablePath.c_str()) != 0)
      ThrowRename(oldTable, tablePath, errno);
    done.push_back(fmt::format("put the old table \"{}\" back as \"{}\"", oldTable, tablePath));
  } else {
    // A file stands under the table's name, so these ~old files belong to a finished rewrite and
    // are only deleted.
    for (const std::string& path : leftovers.OldFiles)
      if (platform::File::Delete(path))
        done.push_back(fmt::format("removed \"{}\", an old file of a finished rewrite", path));
  }
  for (const std::string& path : leftovers.NewFiles)
    if (platform::File::Delete(path))
      done.push_back(fmt::format("removed \"{}\", a new file of an unfinished rewrite", path));
  SyncPath(Folder(tablePath));
  return done;
}

TSequentialWriter::TSequentialWriter(const std::string& path) {
  // Starts from an empty file, so nothing of an earlier file at the path remains past what is
  // written.
  platform::File::Delete(path);
  platform::File::CreateEmpty(path);
  FFile = std::make_unique<platform::File>(path, platform::FileAccess::ReadWrite,
                                           platform::FileShare::DenyWrite);
  FBuffer.reserve(kBufferBytes);
}

TSequentialWriter::~TSequentialWriter() = default;

void TSequentialWriter::Append(const uint8_t* bytes, size_t count) {
  // Traces two cases: with 900 KiB buffered, 200 KiB drains the 900 KiB and then buffers the 200
  // KiB; 2 MiB drains the buffer and is then written straight through, keeping file order.
  if (FBuffer.size() + count > kBufferBytes) Drain();
  if (count > kBufferBytes) return WriteNow(bytes, count);
  FBuffer.insert(FBuffer.end(), bytes, bytes + count);
}

void TSequentialWriter::Drain() {
  WriteNow(FBuffer.data(), FBuffer.size());
  FBuffer.clear();
}

void TSequentialWriter::Patch(const uint8_t* bytes, size_t count, int64_t offset) {
  // Drains first: otherwise a later drain could write stale buffered bytes over the patched range.
  Drain();
  if (FFile->WriteAt(bytes, count, offset) != count) throw platform::EDbfWriteError(kWriteError);
}

void TSequentialWriter::WriteNow(const uint8_t* bytes, size_t count) {
  if (count == 0) return;
  // FWritten counts the bytes appended so far, so the append position does not move when Patch
  // writes elsewhere.
  if (FFile->WriteAt(bytes, count, FWritten) != count) throw platform::EDbfWriteError(kWriteError);
  FWritten += static_cast<int64_t>(count);
}

void CopyFileBytes(const std::string& from, const std::string& to, int64_t bytes) {
  platform::File source(from, platform::FileAccess::Read, platform::FileShare::DenyNone);
  // Clamps to the source's size: asking 100 bytes of a 60-byte file copies 60.
  const int64_t size = bytes < 0 ? source.Size() : std::min(bytes, source.Size());
  TSequentialWriter target(to);
  std::vector<uint8_t> chunk(1 << 20);
  for (int64_t at = 0; at < size;) {
    const auto want = static_cast<size_t>(std::min<int64_t>(size - at, int64_t(chunk.size())));
    const size_t got = source.ReadAt(chunk.data(), want, at);
    // A read of nothing ends the copy early, so a source that shrank gives a shorter copy instead
    // of an endless loop.
    if (got == 0) break;
    target.Append(chunk.data(), got);
    at += static_cast<int64_t>(got);
  }
  // The writer's destructor does not write its buffer, so the tail must be drained here.
  target.Drain();
}

}  // namespace dbf
