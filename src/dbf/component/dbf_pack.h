// Packing and zapping a table: the table is written anew without its deleted records (pack) or
// without any (zap), with a memo file that holds only the memos of the records kept, in record
// order, in the block size and header layout the old one had, and with every tag of the
// production index and of the index files named rebuilt from the new records. The header keeps
// what it held (level, version byte, language driver, descriptors, dBASE 7 properties); only
// the record count and the date of the last change are new. The old files are replaced only
// once the new ones are written whole and synced (TTableRewrite), so a failure or a crash at any
// point leaves the old table or the new one, whole. Needs exclusive access: while another
// process has the table open the operation is refused and nothing is written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbf/table/dbf_rewrite.h"

namespace dbf {

struct TPackOptions {
  // Removes every record instead of only the deleted ones.
  bool Zap = false;
  // Index files of the table besides its production index (.ndx or .mdx), rebuilt as well.
  std::vector<std::string> IndexFiles;
  // The code page to read the table's text in (0: the one its header names).
  int32_t CodePage = 0;
  TRewriteStepHook OnStep;
  // Hears what the engine notices about the files while they are read.
  std::function<void(const std::string&)> OnWarning;
};

struct TPackResult {
  int32_t Kept = 0;
  int32_t Removed = 0;
  // Bytes of all the table's files before and after.
  int64_t BytesBefore = 0;
  int64_t BytesAfter = 0;
};

// Throws EDbfError naming the reason when the table cannot be opened exclusively, and
// EDbfWriteError when a new file cannot be written (the old table is then untouched and no
// new file is left behind).
TPackResult PackTable(const std::string& tablePath, const TPackOptions& options);

// Builds every tag of the index files of the table `tablePath` (its production index and
// `indexFiles`) from its records, in exclusive access, reading text in `codePage` (0: the
// header's). EDbfWriteError when an index file cannot be written.
void RebuildIndexes(const std::string& tablePath, const std::vector<std::string>& indexFiles,
                    int32_t codePage, const std::function<void(const std::string&)>& onWarning);

// Opening the table `tablePath` in exclusive access for a change of all its files: its memo
// file and production index follow into exclusive access. A refusal because another process
// has one of them open becomes an EDbfError that says so.
class TDbfFile;
void OpenForRewrite(TDbfFile& table, const std::string& operation);

}  // namespace dbf
