// Index files made of arbitrary bytes over a fixed small table. The first input byte chooses
// the kind (bit 0: .mdx, else .ndx) and whether the file is opened for writing (bit 1), in
// which case keys are inserted and deleted as record changes are, with the store numbered by
// bits 2-7 failing (0: none) and the change taken back; the rest is the index file. Every tag
// is walked both ways, every entry's key rendered as `index --keys` prints it, searched (also
// through the index cursor, with a range) and checked; a writable file's first tag is rebuilt
// from the records too. The engine's answer to bad bytes is EDbfError;
// anything else escapes and counts as a finding, as do crashes, reads out of bounds and endless
// walks.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dbf/index/dbf_idxcheck.h"
#include "dbf/index/dbf_idxcur.h"
#include "dbf/index/dbf_idxfile.h"
#include "dbf/table/dbf_dbffile.h"
#include "platform/byte_order.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"

namespace {

constexpr int kRecords = 40;

// A dBASE IV table of NAME C(10), AMOUNT N(10,2), BORN D.
std::vector<uint8_t> TableBytes() {
  const int headerLength = 32 + 3 * 32 + 1;
  const int recordLength = 1 + 10 + 10 + 8;
  std::vector<uint8_t> bytes(static_cast<size_t>(headerLength), 0);
  bytes[0] = 0x03;
  bytes[1] = 124;
  bytes[2] = 1;
  bytes[3] = 1;
  platform::PutLE32(&bytes[4], kRecords);
  platform::PutLE16(&bytes[8], static_cast<uint16_t>(headerLength));
  platform::PutLE16(&bytes[10], static_cast<uint16_t>(recordLength));
  const struct {
    const char* name;
    char type;
    uint8_t length, decimals;
  } fields[] = {{"NAME", 'C', 10, 0}, {"AMOUNT", 'N', 10, 2}, {"BORN", 'D', 8, 0}};
  for (int i = 0; i < 3; ++i) {
    uint8_t* descriptor = &bytes[32 + 32 * i];
    std::memcpy(descriptor, fields[i].name, std::strlen(fields[i].name));
    descriptor[11] = static_cast<uint8_t>(fields[i].type);
    descriptor[16] = fields[i].length;
    descriptor[17] = fields[i].decimals;
  }
  bytes[static_cast<size_t>(headerLength - 1)] = 0x0D;
  for (int r = 0; r < kRecords; ++r) {
    char record[64];
    std::snprintf(record, sizeof record, " %-10d%10.2f2024%02d%02d", (r * 37) % 23, r * 1.5 - 20,
                  r % 12 + 1, r % 28 + 1);
    bytes.insert(bytes.end(), record, record + recordLength);
  }
  bytes.push_back(0x1A);
  return bytes;
}

int gStores = 0;
int gFailAt = 0;

bool FailingStore() {
  return ++gStores != gFailAt;
}

// The key of the walk's entry as `index --keys` prints it; a walk that stands on an entry
// must have its key.
void RenderKey(dbf::TIndexFile& index) {
  const uint8_t* key = index.CurrentKeyBytes();
  if (key == nullptr) std::abort();
  const dbf::TIndexTag& tag = *index.Tag();
  if (tag.IsCharacter()) {
    platform::ToUtf8(1252, dbf::KeyText(key, tag.KeyLength()));
  } else if (index.IsMdx() && tag.KeyLength() == 12) {
    dbf::BcdKeyToDouble(key);
  } else {
    platform::GetLE64(key);
  }
}

struct TScratch {
  std::string folder;
  std::string table;
  TScratch() {
    char pattern[] = "/tmp/tabulet-index-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    folder = pattern;
    table = folder + "/t.dbf";
    const std::vector<uint8_t> bytes = TableBytes();
    FILE* file = std::fopen(table.c_str(), "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::abort();
    std::fclose(file);
  }
};

const TScratch& Scratch() {
  static const TScratch scratch;
  return scratch;
}

void WalkEveryTag(dbf::TIndexFile& index, dbf::TDbfFile& table, bool writable) {
  const int32_t tags = index.IsMdx() ? index.TagCount() : 1;
  std::vector<uint8_t> record(static_cast<size_t>(table.GetRecordSize()));
  for (int32_t tag = 0; tag < tags; ++tag) {
    index.SelectTag(tag);
    index.GotoBOF();
    while (index.Next()) {
      RenderKey(index);
      index.CurrentRecNo();
    }
    index.GotoEOF();
    while (index.Prev()) index.SequentialRecNo();
    // Search keys as long as the longest key a tag may claim (a comparison reads its length).
    uint8_t key[dbf::kKeyBufferSize];
    std::memset(key, ' ', sizeof key);
    key[0] = '7';
    index.FindKeyValue(-2, key);
    index.FindKeyValue(5, key);
    index.GotoRecord(3);
    index.SetSequentialRecNo(10);
    index.EstimatedCount();
    dbf::CheckCurrentTag(index);
    dbf::TIndexCursor cursor(index);
    for (const auto type : {dbf::TSearchType::Exact, dbf::TSearchType::Greater})
      cursor.SearchKey(key, type);
    uint8_t high[sizeof key];
    std::memcpy(high, key, sizeof key);
    high[0] = '9';
    cursor.SetRange(key, high);
    while (cursor.MoveNext()) cursor.CurrentRecordNumber();
    cursor.ClearBounds();
    if (!writable) continue;
    for (int32_t recNo = 1; recNo <= 6; ++recNo) {
      table.ReadRecord(recNo, record.data());
      index.BeginChange();
      try {
        if (recNo % 2 == 0) {
          index.DeleteKeys(recNo, record.data());
        } else {
          index.InsertKeys(recNo, record.data());
        }
      } catch (...) {
        index.RollBackChange();
        throw;
      }
      if (index.GetWriteError() || !index.FlushChange()) {
        index.RollBackChange();
      } else {
        index.EndChange();
      }
    }
    dbf::CheckCurrentTag(index);
    // The whole tag again from the records: sorted and written page by page.
    if (tag == 0) {
      index.BuildIndex(index.IsMdx() ? index.IndexDisplayName() : std::string());
      dbf::CheckCurrentTag(index);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const TScratch& scratch = Scratch();
  const bool mdx = (data[0] & 1) != 0;
  const bool writable = (data[0] & 2) != 0;
  gStores = 0;
  gFailAt = writable ? data[0] >> 2 : 0;
  dbf::SetWriteFaultHook(gFailAt != 0 ? &FailingStore : nullptr);
  const std::string path = scratch.folder + (mdx ? "/t.mdx" : "/t.ndx");
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  if (size > 1 && std::fwrite(data + 1, 1, size - 1, file) != size - 1) std::abort();
  std::fclose(file);
  try {
    dbf::TDbfFile table(scratch.table);
    table.SetMode(writable ? dbf::pfExclusiveOpen : dbf::pfReadOnly);
    table.Open();
    dbf::TIndexFile index(&table, path);
    index.SetMode(writable ? dbf::pfExclusiveOpen : dbf::pfReadOnly);
    index.Open();
    WalkEveryTag(index, table, writable);
  } catch (const platform::EDbfError&) {
    // The answer to a damaged index.
  } catch (const platform::EParserException&) {
    // A stored key expression that does not parse is found when keys are built.
  }
  return 0;
}
