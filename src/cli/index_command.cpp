// tabulet-cli index TABLE [INDEXFILE]: the tags of the production index (or of the named .mdx
// or .ndx file), their keys in key order, a key search, a check of every tag against the
// records; and creating, deleting and rebuilding tags. Listing, --keys, --seek and --check
// open everything read-only and never change a file.
#include <fmt/format.h>
#include <fmt/printf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/table_reader.h"
#include "dbf/base/dbf_str.h"
#include "dbf/index/dbf_idxcheck.h"
#include "dbf/index/dbf_idxcur.h"
#include "dbf/index/dbf_idxfile.h"
#include "dbf/table/dbf_constants.h"
#include "dbf/table/dbf_rewrite.h"
#include "dbf/table/dbf_scan.h"
#include "platform/byte_order.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/format.h"

namespace cli {
namespace {

// The table header's byte that says a production index belongs to the table.
constexpr int64_t kTableMdxFlag = 28;

struct IndexOptions {
  std::string table;
  std::string indexFile;
  std::string tag;
  bool keys = false;
  std::string seek;
  bool check = false;
  std::string create;
  std::string expression;
  bool unique = false;
  bool primary = false;
  bool descending = false;
  std::string file;
  std::string deleteTag;
  bool rebuild = false;
};

// The key of the current entry as JSON: text for character keys, the number for the others
// (a date key as the Julian day number it stores).
nlohmann::json KeyValue(dbf::TIndexFile& index, const uint8_t* key, int codePage) {
  if (key == nullptr) return nullptr;
  if (index.Tag()->IsCharacter())
    return platform::ToUtf8(codePage, dbf::KeyText(key, index.Tag()->KeyLength()));
  if (index.IsMdx() && index.Tag()->KeyLength() == 12) return dbf::BcdKeyToDouble(key);
  const uint64_t bits = platform::GetLE64(key);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::unique_ptr<dbf::TIndexFile> OpenIndexReadOnly(dbf::TDbfFile& table, const std::string& name) {
  const std::string fileName = name.empty() ? table.ProductionIndexName() : name;
  if (!platform::File::Exists(fileName))
    throw platform::Exception(fmt::format("No index file \"{}\".", fileName));
  auto index = std::make_unique<dbf::TIndexFile>(&table, fileName);
  index->SetMode(dbf::pfReadOnly);
  index->SetAutoCreate(false);
  index->FOnWarning = PrintWarning;
  index->Open();
  if (index->TagsSkipped())
    throw platform::EDbfError(
        fmt::format("Index file \"{}\" collates by a locale this system lacks.", fileName));
  return index;
}

void SelectTag(dbf::TIndexFile& index, const std::string& tag) {
  if (!index.IsMdx()) return index.SelectTag(0);
  if (tag.empty()) throw UsageError("an .mdx file holds several tags: name one with --tag");
  const int32_t position = index.FindTag(tag);
  if (position < 0) throw UsageError(fmt::sprintf(dbf::STRING_INDEX_NOT_EXIST, tag));
  index.SelectTag(position);
}

int32_t CountKeys(dbf::TIndexFile& index) {
  int32_t count = 0;
  index.GotoBOF();
  while (index.Next()) ++count;
  return count;
}

// Every tag of the file, checked for a definition that is lost: reported on standard error.
bool DefinitionsWhole(dbf::TIndexFile& index) {
  bool whole = true;
  const int32_t tags = index.IsMdx() ? index.TagCount() : 1;
  for (int32_t i = 0; i < tags; ++i) {
    index.SelectTag(i);
    const std::string lost = dbf::LostTagDefinition(index);
    if (lost.empty()) continue;
    std::fprintf(stderr, "tabulet-cli: %s: tag %s: %s\n", index.GetFileName().c_str(),
                 index.IndexDisplayName().c_str(), lost.c_str());
    whole = false;
  }
  return whole;
}

void ListTags(dbf::TIndexFile& index) {
  const int32_t tags = index.IsMdx() ? index.TagCount() : 1;
  bool lostAny = false;
  for (int32_t i = 0; i < tags; ++i) {
    index.SelectTag(i);
    if (const std::string lost = dbf::LostTagDefinition(index); !lost.empty()) {
      std::fprintf(stderr, "tabulet-cli: tag %s: %s\n", index.IndexDisplayName().c_str(),
                   lost.c_str());
      lostAny = true;
      continue;
    }
    const dbf::TIndexTag& tag = *index.Tag();
    nlohmann::json line;
    line["tag"] = index.IsMdx() ? index.IndexDisplayName() : std::string();
    line["expression"] = tag.Expression();
    line["type"] = std::string(1, tag.KeyType());
    if (tag.IsCharacter()) line["order"] = tag.ByteOrdered() ? "bytes" : "collation";
    line["key_length"] = tag.KeyLength();
    line["unique"] = tag.UniqueMode() == 1;
    line["primary"] = tag.UniqueMode() == 2;
    line["descending"] = tag.IsDescending();
    line["root"] = tag.RootPage();
    line["keys"] = CountKeys(index);
    std::printf("%s\n",
                line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  }
  if (lostAny) throw platform::Exception("the index holds tags whose definition is lost");
}

void PrintEntry(dbf::TIndexFile& index, int codePage) {
  nlohmann::json line;
  line["rec"] = index.CurrentRecNo();
  line["key"] = KeyValue(index, index.CurrentKeyBytes(), codePage);
  std::printf("%s\n", line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

void WalkKeys(dbf::TIndexFile& index, int codePage) {
  index.GotoBOF();
  while (index.Next()) PrintEntry(index, codePage);
}

// The search key of a text of a character tag, in the table's code page.
std::vector<uint8_t> TextSearchKey(dbf::TIndexCursor& cursor, const std::string& text) {
  std::vector<uint8_t> key = cursor.VariantToKey(text);
  cursor.IndexFile().Tag()->TranslateKey(key.data(), key.data());
  return key;
}

// The search key of a value: a date (YYYY-MM-DD) or a number for date tags, a number for
// numeric tags, else the text in the table's code page translated to the tag's collation.
std::vector<uint8_t> SearchKey(dbf::TIndexCursor& cursor, dbf::TDbfFile& table,
                               const std::string& value) {
  dbf::TIndexFile& index = cursor.IndexFile();
  dbf::TIndexTag& tag = *index.Tag();
  platform::TDateTime date = 0;
  if (tag.KeysAreDates() && platform::TryIsoTextToDate(value, date))
    return cursor.VariantToKey(value);
  if (!tag.IsCharacter()) {
    double number = 0;
    if (!platform::TryStrToFloat(value, number, '.'))
      throw UsageError(fmt::format("--seek: \"{}\" is not a number", value));
    return cursor.VariantToKey(number);
  }
  return TextSearchKey(cursor, platform::FromUtf8(table.UseCodePage(), value));
}

// Looks up every line of standard input (its line end removed) as a value of the current tag,
// in order: for each, the record of the first entry whose key equals it, {"rec": N}, or
// {"rec": null} when none does (and for a value the tag's keys cannot hold: a text longer
// than the key, or no number for a numeric tag). One line out per line in, so that the
// answers line up with the values.
void SeekLines(dbf::TIndexCursor& cursor, dbf::TDbfFile& table) {
  dbf::TIndexTag& tag = *cursor.IndexFile().Tag();
  const auto keyLength = static_cast<size_t>(tag.KeyLength());
  std::string out;
  char* line = nullptr;
  size_t capacity = 0;
  ssize_t length = 0;
  while ((length = getline(&line, &capacity, stdin)) >= 0) {
    std::string value(line, static_cast<size_t>(length));
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    int32_t recNo = 0;
    try {
      bool fits = true;
      std::vector<uint8_t> key;
      if (tag.IsCharacter()) {
        const std::string text = platform::FromUtf8(table.UseCodePage(), value);
        // A text longer than the key matches no key, though its start may.
        fits = text.find_last_not_of(' ') + 1 <= keyLength;
        key = TextSearchKey(cursor, text);
      } else {
        key = SearchKey(cursor, table, value);
      }
      // The file's own search: a miss need not walk back to where the cursor was.
      if (fits && cursor.IndexFile().FindKeyValue(-2, key.data()) == 0)
        recNo = cursor.IndexFile().CurrentRecNo();
    } catch (const UsageError&) {
      // Not a value of this tag: found nowhere.
    }
    if (recNo > 0) {
      fmt::format_to(std::back_inserter(out), "{{\"rec\": {}}}\n", recNo);
    } else {
      out += "{\"rec\": null}\n";
    }
    if (out.size() >= (1 << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::free(line);
  std::fwrite(out.data(), 1, out.size(), stdout);
}

void RunRead(const IndexOptions& options) {
  auto table = OpenTableReadOnly(options.table);
  auto index = OpenIndexReadOnly(*table, options.indexFile);
  const int codePage = table->UseCodePage();
  if (options.check) {
    bool damaged = false;
    const int32_t tags = index->IsMdx() ? index->TagCount() : 1;
    for (int32_t i = 0; i < tags; ++i) {
      index->SelectTag(i);
      if (!options.tag.empty() && index->IsMdx() &&
          strcasecmp(index->IndexDisplayName().c_str(), options.tag.c_str()) != 0)
        continue;
      for (const std::string& problem : dbf::CheckTagAgainstRecords(*index, *table)) {
        std::printf("%s: %s\n", index->IndexDisplayName().c_str(), problem.c_str());
        damaged = true;
      }
    }
    if (damaged) throw platform::Exception("the index does not match the table");
    std::printf("ok\n");
    return;
  }
  if (!options.keys && options.seek.empty()) return ListTags(*index);
  SelectTag(*index, options.tag);
  if (options.keys) return WalkKeys(*index, codePage);
  dbf::TIndexCursor cursor(*index);
  if (options.seek == "-") return SeekLines(cursor, *table);
  const std::vector<uint8_t> key = SearchKey(cursor, *table, options.seek);
  if (!cursor.SearchKey(key.data(), dbf::TSearchType::EqualOrGreater))
    throw platform::Exception("no entry found");
  PrintEntry(*index, codePage);
}

std::unique_ptr<dbf::TDbfFile> OpenTableExclusive(const std::string& path) {
  auto table = std::make_unique<dbf::TDbfFile>(path);
  table->SetMode(dbf::pfExclusiveOpen);
  table->SetAutoCreate(false);
  table->SetUseFloatFields(true);
  table->FOnIndexWarning = PrintWarning;
  table->Open();
  if (table->ForceClose()) throw platform::EDbfError(dbf::STRING_INVALID_DBF_FILE);
  return table;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A folder of its own beside an index file, where the file's replacement is built: the
// replacement keeps the file's name (an .mdx header names its table after it) and reaches the
// file's place by one rename on the same file system. Removed with what it holds.
class TWorkFolder {
 public:
  explicit TWorkFolder(const std::string& beside)
      : FPath(FolderOf(beside) + "/.tabulet-index-" + std::to_string(::getpid())) {
    if (::mkdir(FPath.c_str(), 0700) != 0)
      throw platform::Exception(fmt::format("cannot make the folder \"{}\"", FPath));
  }
  ~TWorkFolder() {
    for (const std::string& file : FFiles) ::unlink(file.c_str());
    ::rmdir(FPath.c_str());
  }
  TWorkFolder(const TWorkFolder&) = delete;
  TWorkFolder& operator=(const TWorkFolder&) = delete;
  std::string File(const std::string& name) {
    FFiles.push_back(FPath + "/" + name);
    return FFiles.back();
  }

 private:
  std::string FPath;
  std::vector<std::string> FFiles;
};

// Puts `built`, complete and on disk, in the place of `target` with one rename.
void ReplaceWith(const std::string& built, const std::string& target) {
  if (!dbf::SyncPath(built) || ::rename(built.c_str(), target.c_str()) != 0)
    throw platform::EDbfWriteError(dbf::STRING_WRITE_INDEX_ERROR);
  dbf::SyncPath(FolderOf(target));
}

// Rebuilds the index file at `path` into a copy beside it, which takes the file's place only
// once it is complete and written: a failed write, a key violation, an expression that does
// not compile or a kill at any point leaves the file as it was.
void RebuildBeside(dbf::TDbfFile& table, const std::string& path) {
  TWorkFolder folder(path);
  const std::string work = folder.File(NameOf(path));
  dbf::CopyFileBytes(path, work);
  {
    dbf::TIndexFile index(&table, work);
    index.SetMode(dbf::pfExclusiveOpen);
    index.SetAutoCreate(false);
    index.FOnWarning = PrintWarning;
    index.FTableCodePage = table.UseCodePage();
    index.Open();
    if (!DefinitionsWhole(index))
      throw platform::Exception(
          fmt::format("\"{}\" holds tags whose definition is lost: they cannot be rebuilt", path));
    const bool terminal = isatty(STDERR_FILENO) != 0;
    index.BuildIndex("", [&](int32_t done, int32_t all) {
      if (terminal) std::fprintf(stderr, "\r%s: %d of %d records", path.c_str(), done, all);
    });
    if (terminal) std::fprintf(stderr, "\n");
    index.Close();
    if (index.GetWriteError()) throw platform::EDbfWriteError(dbf::STRING_WRITE_INDEX_ERROR);
  }
  ReplaceWith(work, path);
}

// Every index file of the table with what it holds in memory written; EDbfWriteError when a
// write failed.
void FlushIndexes(dbf::TDbfFile& table) {
  for (const auto& file : table.IndexFiles()) {
    file->Flush();
    if (file->GetWriteError()) throw platform::EDbfWriteError(dbf::STRING_WRITE_INDEX_ERROR);
  }
}

std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// A table that has no production index yet gets one made in place; when the tag cannot be
// completed the new file goes again and the table's header byte that names it is put back.
void CreateProductionIndex(std::unique_ptr<dbf::TDbfFile> table, const IndexOptions& options,
                           uint8_t flags) {
  const std::string target = table->ProductionIndexName();
  uint8_t flagBefore = 0;
  {
    platform::File file(options.table, platform::FileAccess::Read, platform::FileShare::DenyNone);
    file.ReadAt(&flagBefore, 1, kTableMdxFlag);
  }
  try {
    table->OpenIndex(options.create, options.expression, flags, true);
    FlushIndexes(*table);
    table->Close();
  } catch (...) {
    table.reset();
    platform::File::Delete(target);
    platform::File file(options.table, platform::FileAccess::ReadWrite,
                        platform::FileShare::DenyNone);
    file.WriteAt(&flagBefore, 1, kTableMdxFlag);
    throw;
  }
}

// Creates and fills a tag. An index file that exists gets the tag on a copy built beside it
// (a new .ndx is built there whole), which takes the file's place only when complete and on
// disk: a failed write, a key violation, an expression that does not compile or a kill leaves
// every tag as it was.
void CreateTag(std::unique_ptr<dbf::TDbfFile> table, const IndexOptions& options, uint8_t flags) {
  const bool ownFile = !options.file.empty();
  const std::string target = ownFile ? options.file : table->ProductionIndexName();
  if (!ownFile && !platform::File::Exists(target))
    return CreateProductionIndex(std::move(table), options, flags);
  TWorkFolder folder(target);
  const std::string work = folder.File(NameOf(target));
  if (!ownFile) dbf::CopyFileBytes(target, work);
  {
    dbf::TIndexFile index(table.get(), work);
    index.SetMode(dbf::pfExclusiveOpen);
    index.SetAutoCreate(true);
    index.FOnWarning = PrintWarning;
    index.FTableCodePage = table->UseCodePage();
    index.Open();
    const std::string tagName = index.IsMdx() ? UpperAscii(options.create) : std::string();
    // A tag asked for anew is dropped and built again.
    if (index.IsMdx() && index.FindTag(tagName) >= 0) index.DeleteTag(tagName);
    index.AddTag(UpperAscii(options.expression), tagName, flags);
    index.BuildIndex(tagName);
    index.Close();
    if (index.GetWriteError()) throw platform::EDbfWriteError(dbf::STRING_WRITE_INDEX_ERROR);
  }
  ReplaceWith(work, target);
  table->Close();
}

void RunChange(const IndexOptions& options) {
  auto table = OpenTableExclusive(options.table);
  if (!options.create.empty()) {
    if (options.expression.empty()) throw UsageError("--create needs --expr");
    uint8_t flags = 0;
    if (options.primary) flags |= dbf::ixPrimary;
    if (options.unique) flags |= dbf::ixUnique;
    if (options.descending) flags |= dbf::ixDescending;
    CreateTag(std::move(table), options, flags);
    return;
  } else if (!options.deleteTag.empty()) {
    auto* production = dynamic_cast<dbf::TIndexFile*>(table->FindIndex(options.deleteTag));
    if (production == nullptr || !production->IsMdx())
      throw UsageError(fmt::sprintf(dbf::STRING_INDEX_NOT_EXIST, options.deleteTag));
    production->DeleteTag(options.deleteTag);
  } else {
    std::vector<std::string> files;
    if (!options.indexFile.empty()) {
      if (!platform::File::Exists(options.indexFile))
        throw platform::Exception(fmt::format("No index file \"{}\".", options.indexFile));
      files.push_back(options.indexFile);
    } else {
      for (const auto& file : table->IndexFiles())
        if (dynamic_cast<dbf::TIndexFile*>(file.get()) != nullptr)
          files.push_back(file->GetFileName());
    }
    for (const std::string& file : files) RebuildBeside(*table, file);
  }
  table->Close();
}

}  // namespace

void AddIndexCommand(CLI::App& app) {
  CLI::App* command =
      app.add_subcommand("index", "List, walk, search, check, create and rebuild index tags");
  auto options = std::make_shared<IndexOptions>();
  command->add_option("TABLE", options->table, "the .dbf file")->required();
  command->add_option("INDEXFILE", options->indexFile,
                      "an .mdx or .ndx file (default: the table's production index)");
  command->add_option("--tag", options->tag, "the tag to walk, search or check");
  command->add_flag("--keys", options->keys, "every entry in key order as JSON Lines");
  command->add_option("--seek", options->seek,
                      "the first entry whose key is not below VALUE (a date tag takes "
                      "YYYY-MM-DD or the Julian day number); - looks up each line of standard "
                      "input: {\"rec\": N} of the entry whose key equals it, or {\"rec\": null}");
  command->add_flag("--check", options->check,
                    "verify every tag against the records; exit 1 when something is wrong");
  command->add_option("--create", options->create, "create the tag NAME and fill it");
  command->add_option("--expr", options->expression, "the key expression of --create");
  command->add_flag("--unique", options->unique, "--create: equal keys are kept once");
  command->add_flag("--primary", options->primary, "--create: equal keys are refused");
  command->add_flag("--descending", options->descending, "--create: the keys in reverse order");
  command->add_option("--file", options->file, "--create: an .ndx file instead of a tag");
  command->add_option("--delete-tag", options->deleteTag, "delete a tag of the production index");
  command->add_flag("--rebuild", options->rebuild, "rebuild every tag from the records");
  command->callback([options] {
    const bool changes =
        !options->create.empty() || !options->deleteTag.empty() || options->rebuild;
    if (changes) return RunChange(*options);
    RunRead(*options);
  });
}

}  // namespace cli
