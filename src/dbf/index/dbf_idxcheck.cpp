#include "dbf/index/dbf_idxcheck.h"

#include <fmt/format.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "dbf/index/dbf_idxfile.h"
#include "dbf/table/dbf_constants.h"
#include "dbf/table/dbf_scan.h"

namespace dbf {

namespace {

// Copies of keys are kept this long: a comparison may read more bytes than a damaged tag's
// key length (a packed decimal is read to its tenth byte).
constexpr size_t kKeyRoom = 112;

class TTagChecker {
 public:
  TTagChecker(const TIndexTag& tag, int32_t maxDepth, TTagCheck& result)
      : FTag(tag), FResult(result) {
    FKeyLength = static_cast<size_t>(tag.KeyLength());
    FMaxDepth = maxDepth;
  }

  void Run() {
    const int32_t root = FTag.RootPage();
    std::vector<uint8_t> greatest;
    Visit(root, 1, greatest);
  }

 private:
  void Problem(std::string text) {
    // A badly damaged tree would give a problem per entry: the first hundred tell enough.
    if (FResult.Problems.size() < 100) FResult.Problems.push_back(std::move(text));
  }

  // Checks the subtree at `pageNo`; `greatest` receives its greatest key (empty when none).
  void Visit(int32_t pageNo, int32_t depth, std::vector<uint8_t>& greatest) {
    greatest.clear();
    if (depth > FMaxDepth)
      return Problem(fmt::format("page {}: the tree is deeper than the file", pageNo));
    if (!FVisited.insert(pageNo).second)
      return Problem(fmt::format("page {} is reached twice", pageNo));
    // A page object on no path, of the tag's format.
    std::unique_ptr<TIndexPage> page = FTag.Root()->NewPage();
    page->SetGeometry(FTag.Leaf()->Geometry());
    if (!page->ReadDetached(pageNo))
      return Problem(fmt::format("page {} lies outside the file", pageNo));
    ++FResult.Pages;
    const int32_t n = page->EntryCount();
    if (!page->IsInner()) {
      if (FLeafDepth == 0) FLeafDepth = depth;
      if (depth != FLeafDepth)
        Problem(fmt::format("leaf page {} lies at depth {}, other leaves at {}", pageNo, depth,
                            FLeafDepth));
      FResult.Depth = std::max(FResult.Depth, depth);
      for (int32_t i = 0; i < n; ++i) Leaf(pageNo, page->KeyAt(i), page->RecNoAt(i));
      if (n > 0) {
        greatest.assign(page->KeyAt(n - 1), page->KeyAt(n - 1) + FKeyLength);
        greatest.resize(kKeyRoom, 0);
      }
      return;
    }
    std::vector<uint8_t> child;
    for (int32_t i = 0; i <= n; ++i) {
      Visit(page->ChildAt(i), depth + 1, child);
      if (i < n && !child.empty() && FTag.CompareKeys(page->KeyAt(i), child.data()) != 0)
        Problem(fmt::format("page {} entry {}: its key is not the greatest key of page {}", pageNo,
                            i, page->ChildAt(i)));
      if (!child.empty()) greatest = child;
    }
  }

  void Leaf(int32_t pageNo, const uint8_t* key, int32_t recNo) {
    if (recNo <= 0) Problem(fmt::format("page {}: an entry names record {}", pageNo, recNo));
    if (!FPrevious.empty()) {
      const int32_t order = FTag.CompareKeys(FPrevious.data(), key);
      if (order > 0) Problem(fmt::format("page {}: keys out of order at record {}", pageNo, recNo));
      if (order == 0 && FTag.UniqueMode() != 0)
        Problem(fmt::format("page {}: the key of record {} appears twice", pageNo, recNo));
    }
    FPrevious.assign(key, key + FKeyLength);
    FPrevious.resize(kKeyRoom, 0);
    FResult.RecNos.push_back(recNo);
  }

  const TIndexTag& FTag;
  TTagCheck& FResult;
  size_t FKeyLength = 0;
  int32_t FMaxDepth = 0;
  int32_t FLeafDepth = 0;
  std::set<int32_t> FVisited;
  std::vector<uint8_t> FPrevious;
};

}  // namespace

TTagCheck CheckCurrentTag(TIndexFile& file) {
  TTagCheck result;
  if (file.CurrentLeaf() == nullptr) {
    result.Problems.push_back("no tag is selected");
    return result;
  }
  // Pages the path holds modified are read from the file: write them first (a read-only file
  // has none).
  file.Flush();
  TTagChecker(*file.Tag(), file.MaxDepth(), result).Run();
  return result;
}

std::string LostTagDefinition(TIndexFile& index) {
  const TIndexTag& tag = *index.Tag();
  if (tag.Expression().empty()) return "its key expression is lost (a damaged tag header)";
  if (tag.KeyLength() <= 0) return "its key length is 0 (a damaged tag header)";
  return {};
}

std::vector<std::string> CheckTagAgainstRecords(TIndexFile& index, TDbfFile& table) {
  if (std::string lost = LostTagDefinition(index); !lost.empty()) return {lost};
  TTagCheck check = CheckCurrentTag(index);
  std::vector<std::string> problems = check.Problems;
  TIndexTag& tag = *index.Tag();
  if (!tag.EnsureExpression()) {
    problems.push_back("its key expression does not compile: " + tag.ExpressionError());
    return problems;
  }
  std::map<int32_t, int32_t> entries;
  for (const int32_t recNo : check.RecNos) ++entries[recNo];
  const auto keyLength = static_cast<size_t>(tag.KeyLength());
  std::vector<uint8_t> record(static_cast<size_t>(table.GetRecordSize()));
  index.GotoBOF();
  while (index.Next()) {
    const int32_t recNo = index.CurrentRecNo();
    if (recNo < 1 || recNo > table.GetRecordCount()) {
      problems.push_back(fmt::format("an entry names record {}, which does not exist", recNo));
      continue;
    }
    std::vector<uint8_t> stored(index.CurrentKeyBytes(), index.CurrentKeyBytes() + keyLength);
    stored.resize(kKeyBufferSize, 0);
    table.ReadRecord(recNo, record.data());
    if (!tag.SameKey(tag.ExtractKey(record.data()), stored.data()))
      problems.push_back(fmt::format("the entry of record {} holds a stale key", recNo));
  }
  TRecordScanner scanner(table);
  int32_t recNo = 0;
  const uint8_t* bytes = nullptr;
  while (scanner.Next(recNo, bytes)) {
    const TRecordArea area = ClassifyRecordArea(bytes, table.GetRecordSize());
    // An area no appender has written yet is no record: whether it has an entry is open.
    if (area == TRecordArea::NoRecord) continue;
    const bool deleted = area == TRecordArea::Deleted;
    const int32_t count = entries.count(recNo) ? entries[recNo] : 0;
    // Deleted records leave primary tags; a unique tag keeps only the first of equal keys.
    const bool expected = !(deleted && tag.UniqueMode() == 2);
    if (count > 1) problems.push_back(fmt::format("record {} has {} entries", recNo, count));
    if (count == 1 && !expected)
      problems.push_back(fmt::format("deleted record {} is still in the primary tag", recNo));
    if (count == 0 && expected && tag.UniqueMode() != 1)
      problems.push_back(fmt::format("record {} has no entry", recNo));
    // A unique tag holds one record of each key: a live record's key must be there, if not
    // with this record then with another.
    if (count == 0 && !deleted && tag.UniqueMode() == 1 &&
        index.FindKeyValue(-2, tag.CollationKey(tag.ExtractKey(bytes))) != 0)
      problems.push_back(fmt::format("the key of record {} is in no entry", recNo));
  }
  return problems;
}

}  // namespace dbf
