// Building tags from all records at once. The key of every record is built, the keys are
// sorted in the tag's order (equal keys by record number, where one insertion after another
// would leave them too), unique and primary tags keep the first record of each key, and the
// tree is written bottom-up: full leaves, then inner pages of as many children as a page
// takes, the last two pages of a level sharing their entries so that neither is nearly empty.
// The tag holds the entries, in the order, that inserting the records one after another would
// give, in fewer pages, written page by page instead of searched and split key by key. When
// the keys would take too much memory the records are inserted one after another instead.
#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "dbf/index/dbf_idxfile.h"
#include "dbf/table/dbf_constants.h"
#include "dbf/table/dbf_scan.h"
#include "platform/byte_order.h"
#include "platform/codepage.h"
#include "platform/large_buffer.h"
#include "platform/word_scan.h"

namespace dbf {

namespace {

// A build's buffers of a few bytes per record: tens of megabytes for a million records.
template <class T>
using TLargeVector = std::vector<T, platform::TLargeAllocator<T>>;

// How many entries ahead a pass over records in key order asks for a key: enough to cover
// a miss in the caches with the work on the entries between.
constexpr size_t kPrefetchAhead = 8;

// What a comparison of two numeric keys reads: a packed decimal's bytes (a double's 8).
constexpr size_t kNumericKeyRoom = kPackedKeySize;

// The keys of one tag for every record, and their order.
struct TTagBuild {
  int32_t Position = 0;
  size_t KeyLength = 0;
  // Bytes a key takes in Keys: its length, and never less than a numeric key's comparison
  // reads (a damaged header may claim a shorter key); zeros after the key.
  size_t Stride = 0;
  TLargeVector<uint8_t> Keys;  // the key of record r at (r - 1) × Stride
  std::vector<int32_t> Order;  // record numbers in key order; unique tags: the first of a key
  std::vector<bool> Deleted;   // of record r at r - 1: a primary tag leaves it out
  // Primary tags: the first record whose key an earlier record holds, and that record.
  int32_t FirstClash = INT32_MAX;
  int32_t ClashHolder = 0;

  const uint8_t* Key(int32_t recNo) const { return &Keys[static_cast<size_t>(recNo - 1) * Stride]; }
};

// Entries per page along one level: full pages, the last two evened out.
std::vector<int32_t> PageSizes(int64_t entries, int32_t perPage) {
  if (entries <= perPage) return {static_cast<int32_t>(entries)};
  const int64_t pages = (entries + perPage - 1) / perPage;
  std::vector<int32_t> sizes(static_cast<size_t>(pages), perPage);
  const auto last = static_cast<int32_t>(entries - (pages - 1) * perPage);
  sizes.back() = last;
  if (last < perPage / 2) {
    const int32_t both = perPage + last;
    sizes[sizes.size() - 2] = (both + 1) / 2;
    sizes.back() = both / 2;
  }
  return sizes;
}

// The tag's key of every record; `progress` hears the share of all tags' work.
void CollectKeys(TIndexTag& tag, TRecordScanner& scanner, TTagBuild& build, int32_t tagsBefore,
                 int32_t tags, const std::function<void(int32_t, int32_t)>& progress) {
  const int32_t count = scanner.RecordCount();
  build.KeyLength = static_cast<size_t>(tag.KeyLength());
  build.Stride = std::max<size_t>(build.KeyLength, kNumericKeyRoom);
  build.Keys.assign(static_cast<size_t>(count) * build.Stride, 0);
  build.Deleted.assign(static_cast<size_t>(count), false);
  scanner.Restart();
  int32_t recNo = 0;
  const uint8_t* record = nullptr;
  while (scanner.Next(recNo, record) && recNo <= count) {
    std::memcpy(&build.Keys[static_cast<size_t>(recNo - 1) * build.Stride], tag.ExtractKey(record),
                build.KeyLength);
    build.Deleted[static_cast<size_t>(recNo - 1)] = record[0] == kRecordDeleted;
    if (progress && (recNo % 65536 == 0 || recNo == count))
      progress(static_cast<int32_t>((int64_t(tagsBefore) * count + recNo) / tags), count);
  }
}

// The number of leading bytes, at most `sortable`, that the keys of all records share; never
// past a NUL, after which the comparison reads nothing.
int32_t SharedLength(const TTagBuild& build, int32_t count, int32_t sortable) {
  if (count == 0 || sortable <= 0) return 0;
  const uint8_t* first = build.Key(1);
  int32_t shared = 0;
  while (shared < sortable && first[shared] != 0) ++shared;
  for (int32_t recNo = 2; recNo <= count && shared > 0; ++recNo) {
    const uint8_t* key = build.Key(recNo);
    int32_t same = 0;
    while (same < shared && key[same] == first[same]) ++same;
    shared = same;
  }
  return shared;
}

// Sorts the records by key, equal keys by record number; unique and primary tags keep the
// first record of every key (primary tags only live records), and a primary tag notes the first
// record that repeats one. `compare(a, b)` orders the keys of records a and b, descending
// included; `prefix(r, words)` gives `Words` numbers whose order (reversed for descending tags)
// agrees with it wherever two records' numbers differ: most comparisons need no more than the
// sorted items themselves. `exact(a, b)` is the tag's own comparison, which decides which keys
// are the same; where `compare` only stands in for it (`check`), the order it gave is checked
// pair by pair, and false returned (Order left unset) when it is not the tag's.
template <size_t Words, class PrefixOf, class Compare, class Exact>
bool SortRecords(const TIndexTag& tag, TTagBuild& build, int32_t count, const PrefixOf& prefix,
                 const Compare& compare, const Exact& exact, bool check) {
  struct TSortItem {
    std::array<uint64_t, Words> Prefix;
    int32_t RecNo;
  };
  TLargeVector<TSortItem> items(static_cast<size_t>(count));
  for (int32_t recNo = 1; recNo <= count; ++recNo) {
    TSortItem& item = items[static_cast<size_t>(recNo - 1)];
    prefix(recNo, item.Prefix.data());
    item.RecNo = recNo;
  }
  const bool descending = tag.IsDescending();
  const auto prefetchKey = [&](int32_t recNo) { __builtin_prefetch(build.Key(recNo)); };
  const auto before = [&](const TSortItem& a, const TSortItem& b) {
    for (size_t w = 0; w < Words; ++w)
      if (a.Prefix[w] != b.Prefix[w])
        return descending ? a.Prefix[w] > b.Prefix[w] : a.Prefix[w] < b.Prefix[w];
    const int32_t r = compare(a.RecNo, b.RecNo);
    return r != 0 ? r < 0 : a.RecNo < b.RecNo;
  };
  // Records are often stored in key order already; checking costs one comparison a record.
  if (!std::is_sorted(items.begin(), items.end(), before))
    std::sort(items.begin(), items.end(), before);
  if (check) {
    // In order when every neighbour is: the tag's comparison is a total order. The keys lie
    // in record order, so that each is a miss in the caches unless asked for ahead.
    for (size_t i = 1; i < items.size(); ++i) {
      if (i + kPrefetchAhead < items.size()) prefetchKey(items[i + kPrefetchAhead].RecNo);
      const int32_t r = exact(items[i - 1].RecNo, items[i].RecNo);
      if (r > 0 || (r == 0 && items[i - 1].RecNo > items[i].RecNo)) return false;
    }
  }
  build.Order.resize(items.size());
  std::transform(items.begin(), items.end(), build.Order.begin(),
                 [](const TSortItem& item) { return item.RecNo; });
  if (tag.UniqueMode() == 0) return true;
  // Only live records hold primary keys.
  if (tag.UniqueMode() == 2)
    std::erase_if(build.Order,
                  [&](int32_t recNo) { return build.Deleted[static_cast<size_t>(recNo - 1)]; });
  size_t kept = 0;
  int32_t runFirst = 0;
  for (const int32_t recNo : build.Order) {
    if (kept > 0 && exact(runFirst, recNo) == 0) {
      if (recNo < build.FirstClash) {
        build.FirstClash = recNo;
        build.ClashHolder = runFirst;
      }
      continue;
    }
    runFirst = recNo;
    build.Order[kept++] = recNo;
  }
  build.Order.resize(kept);
  if (tag.UniqueMode() != 2) build.FirstClash = INT32_MAX;
  return true;
}

// Bytes a tag's sort keys may take per record, beyond the keys themselves: what the memory
// limit of a build counts. A collation sort key takes about two bytes a character.
int64_t SortKeyRoom(const TIndexTag& tag) {
  return tag.CollatesByLocale() ? int64_t(3) * tag.KeyLength() + int64_t(sizeof(size_t)) : 0;
}

// Bytes written one after another whose room is not zeroed first: of a million sort keys'
// room, only what they take is ever touched.
class TByteStore {
 public:
  TByteStore() = default;
  TByteStore(const TByteStore&) = delete;
  TByteStore& operator=(const TByteStore&) = delete;
  ~TByteStore() { platform::FreeLarge(FData, FCapacity); }
  // Room for `bytes` more after what is used.
  uint8_t* Room(size_t bytes) {
    if (FUsed + bytes > FCapacity) {
      const size_t capacity = std::max(FUsed + bytes, FCapacity + FCapacity / 2);
      auto* grown = static_cast<uint8_t*>(platform::AllocateLarge(capacity));
      if (grown == nullptr) throw std::bad_alloc();
      if (FUsed > 0) std::memcpy(grown, FData, FUsed);
      platform::FreeLarge(FData, FCapacity);
      FData = grown;
      FCapacity = capacity;
    }
    return FData + FUsed;
  }
  void Reserve(size_t bytes) { Room(bytes); }
  void Use(const uint8_t* end) { FUsed = static_cast<size_t>(end - FData); }
  void Clear() { FUsed = 0; }
  size_t Used() const { return FUsed; }
  const uint8_t* Data() const { return FData; }

 private:
  uint8_t* FData = nullptr;
  size_t FCapacity = 0;
  size_t FUsed = 0;
};

void SortKeys(const TIndexTag& tag, TTagBuild& build, int32_t count) {
  const auto exact = [&](int32_t a, int32_t b) {
    return tag.CompareKeys(build.Key(a), build.Key(b));
  };
  if (!tag.CollatesByLocale()) {
    // Bytes that every key begins with decide nothing; the prefix numbers start after them.
    const int32_t shared = SharedLength(build, count, tag.SortableLength());
    if (tag.SortableLength() - shared > 8) {
      // Longer texts (names that share their first letters) are told apart in the sorted
      // items mostly, without a look into the keys far away in memory: three words of them.
      SortRecords<3>(
          tag, build, count,
          [&](int32_t recNo, uint64_t* words) {
            // The comparison stops at a NUL: no word after one that holds it counts.
            bool ended = false;
            for (int32_t w = 0; w < 3; ++w) {
              words[w] = ended ? 0 : tag.SortPrefix(build.Key(recNo), shared + 8 * w);
              ended = ended || platform::ZeroBytes(words[w]) != 0;
            }
          },
          exact, exact, false);
      return;
    }
    SortRecords<1>(
        tag, build, count,
        [&](int32_t recNo, uint64_t* words) { *words = tag.SortPrefix(build.Key(recNo), shared); },
        exact, exact, false);
    return;
  }
  // A collation compares two texts character by character through its tables, and a sort
  // compares every key some twenty times: each key's sort key is made once instead, and the
  // sort compares their bytes; the stored keys stay as they are. Single-byte code pages take
  // a sort key made of each character's weights (trailing blanks left out), a table look-up a
  // byte, and the order it gives is checked with the collator (one comparison a key); where it
  // is wrong (characters that collate together, or weigh less than a blank), or for other code
  // pages, the collator's own sort keys decide.
  TByteStore sortKeys;
  TLargeVector<size_t> ends(static_cast<size_t>(count) + 1, 0);
  const auto makeSortKeys = [&](bool standIn) {
    sortKeys.Clear();
    // About a byte a character on each level; more where characters weigh more.
    sortKeys.Reserve(static_cast<size_t>(count) * (build.KeyLength * 3 + 8));
    std::vector<uint8_t> one;
    const size_t room = platform::TCollationTransform::KeyRoom(build.KeyLength);
    for (int32_t recNo = 1; recNo <= count; ++recNo) {
      if (standIn) {
        sortKeys.Use(tag.WriteStandInKey(build.Key(recNo), sortKeys.Room(room)));
      } else {
        one.clear();
        tag.AppendSortKey(build.Key(recNo), true, one);
        uint8_t* at = sortKeys.Room(one.size());
        if (!one.empty()) std::memcpy(at, one.data(), one.size());
        sortKeys.Use(at + one.size());
      }
      ends[static_cast<size_t>(recNo)] = sortKeys.Used();
    }
  };
  const auto sortKey = [&](int32_t recNo) {
    const size_t from = ends[static_cast<size_t>(recNo - 1)];
    return std::pair<const uint8_t*, size_t>(sortKeys.Data() + from,
                                             ends[static_cast<size_t>(recNo)] - from);
  };
  const int32_t sign = tag.IsDescending() ? -1 : 1;
  // The first bytes of the sort keys go into the sorted items: names that share a long start
  // are told apart there mostly, without a look into the sort keys far away in memory.
  constexpr size_t kWords = 3;
  constexpr size_t kInline = kWords * 8;
  const auto prefix = [&](int32_t recNo, uint64_t* words) {
    // Zeros after a shorter key: the order of the bytes.
    const auto [key, length] = sortKey(recNo);
    for (size_t w = 0; w < kWords; ++w) {
      uint64_t number = 0;
      for (size_t i = w * 8; i < w * 8 + 8; ++i) number = number << 8 | (i < length ? key[i] : 0);
      words[w] = number;
    }
  };
  // Called on equal prefixes only: a sort key holds no zero byte, so that both keys are
  // longer than the prefix or the same.
  const auto compareRest = [&](int32_t a, int32_t b) {
    const auto [x, lengthX] = sortKey(a);
    const auto [y, lengthY] = sortKey(b);
    const size_t common = std::min(lengthX, lengthY);
    const size_t from = std::min(common, kInline);
    int r = common == from ? 0 : std::memcmp(x + from, y + from, common - from);
    if (r == 0) r = lengthX < lengthY ? -1 : lengthX > lengthY ? 1 : 0;
    return r < 0 ? -sign : r > 0 ? sign : 0;
  };
  if (tag.StandIn() != nullptr) {
    makeSortKeys(true);
    const char* translated = tag.SingleByteMap();
    // The check compares neighbours as CompareKeys does, the keys translated through the
    // stand-in's byte table: what TranslateKey gives for single-byte code pages.
    const TKeyCollation& collation = tag.Collation();
    const auto collated = [&](int32_t a, int32_t b) {
      char x[kKeyBufferSize];
      char y[kKeyBufferSize];
      const uint8_t* keyA = build.Key(a);
      const uint8_t* keyB = build.Key(b);
      for (size_t i = 0; i < build.KeyLength; ++i) {
        x[i] = translated[keyA[i]];
        y[i] = translated[keyB[i]];
      }
      const int r = platform::CompareStringA(collation.Locale, 0, collation.LocaleCodePage,
                                             std::string_view(x, build.KeyLength),
                                             std::string_view(y, build.KeyLength));
      const int32_t order = r == 0 ? 0 : r - platform::CSTR_EQUAL;
      return tag.IsDescending() ? -order : order;
    };
    if (SortRecords<kWords>(tag, build, count, prefix, compareRest, collated, true)) return;
  }
  makeSortKeys(false);
  SortRecords<kWords>(tag, build, count, prefix, compareRest, exact, false);
}

}  // namespace

void TIndexFile::BuildSortedTags(const std::function<void(int32_t, int32_t)>& progress) {
  TRecordScanner scanner(*FDbfFile);
  const int32_t count = scanner.RecordCount();
  if (count <= 0) return;
  RequireMaintainable();
  const int32_t current = FCurrentTag;
  std::vector<TTagBuild> builds;
  ForEachMaintainedTag([&](TIndexTag& tag) {
    if (!PrepareTagKeys(tag)) return;
    builds.emplace_back();
    builds.back().Position = FCurrentTag;
  });
  // The keys of all records are held at once; beyond what that may take, the records go in
  // one by one as key upkeep inserts them.
  int64_t bytes = 0;
  for (const TTagBuild& build : builds) {
    SelectTag(build.Position);
    bytes += int64_t(count) * (std::max<int64_t>(FTag->KeyLength(), kNumericKeyRoom) +
                               int64_t(sizeof(int32_t) + 16) + SortKeyRoom(*FTag));
  }
  if (bytes > FBuildMemoryBytes) {
    SelectTag(current);
    InsertAllRecords(scanner, progress);
    return;
  }
  try {
    const auto tags = static_cast<int32_t>(builds.size());
    for (int32_t t = 0; t < tags; ++t) {
      SelectTag(builds[t].Position);
      CollectKeys(*FTag, scanner, builds[t], t, tags, progress);
      SortKeys(*FTag, builds[t], count);
    }
    // Inserted record by record, tag by tag, the first repeated primary key stops the build:
    // the tags before the one that refuses it hold that record, the others stop short of it.
    int32_t clash = INT32_MAX;
    int32_t clashing = tags;
    for (int32_t t = 0; t < tags; ++t) {
      if (builds[t].FirstClash < clash) {
        clash = builds[t].FirstClash;
        clashing = t;
      }
    }
    for (int32_t t = 0; t < tags; ++t) {
      SelectTag(builds[t].Position);
      const int32_t last = t < clashing ? clash : clash - 1;
      if (last >= count) {
        WriteSortedTree(builds[t].Order, builds[t].Keys.data(), builds[t].Stride);
      } else {
        std::vector<int32_t> recNos;
        std::copy_if(builds[t].Order.begin(), builds[t].Order.end(), std::back_inserter(recNos),
                     [&](int32_t recNo) { return recNo <= last; });
        WriteSortedTree(recNos, builds[t].Keys.data(), builds[t].Stride);
      }
    }
    if (clashing < tags) {
      SelectTag(builds[clashing].Position);
      FPrimaryOnly = false;
      FViolationBroken.clear();
      NoteViolation(builds[clashing].Key(clash), builds[clashing].ClashHolder);
      RaiseKeyViolation(clash, nullptr);
    }
  } catch (...) {
    SelectTag(current);
    throw;
  }
  SelectTag(current);
}

void TIndexFile::InsertAllRecords(TRecordScanner& scanner,
                                  const std::function<void(int32_t, int32_t)>& progress) {
  const int32_t count = scanner.RecordCount();
  scanner.Restart();
  int32_t recNo = 0;
  const uint8_t* record = nullptr;
  while (scanner.Next(recNo, record)) {
    InsertKeys(recNo, record);
    if (progress && (recNo % 65536 == 0 || recNo == count)) progress(recNo, count);
  }
}

void TIndexFile::WriteSortedTree(const std::vector<int32_t>& recNos, const uint8_t* keys,
                                 size_t stride) {
  if (recNos.empty() || CurrentRoot() == nullptr) return;
  TIndexTag& tag = *FTag;
  const TPageGeometry geometry = tag.Geometry();
  const auto keyLength = static_cast<size_t>(tag.KeyLength());
  const auto keyOf = [&](int32_t recNo) { return keys + static_cast<size_t>(recNo - 1) * stride; };
  // Entries per page on every level, leaves first; an inner page holds up to MaxEntries
  // children, that is one key less than a leaf.
  std::vector<std::vector<int32_t>> levels{PageSizes(int64_t(recNos.size()), geometry.MaxEntries)};
  while (levels.back().size() > 1)
    levels.push_back(PageSizes(int64_t(levels.back().size()), geometry.MaxEntries));
  int64_t pages = 0;
  for (const auto& level : levels) pages += int64_t(level.size());
  // The empty root the tag has becomes the first leaf; the other pages follow it.
  int32_t nextPage = tag.RootPage();
  int32_t allocated = pages > 1 ? AllocatePages(static_cast<int32_t>(pages - 1)) : 0;
  const auto takePage = [&] {
    const int32_t page = nextPage;
    nextPage = allocated;
    allocated += BlocksPerPage();
    return page;
  };

  // Pages go out in runs of neighbouring blocks, one write a run.
  constexpr int32_t kRunPages = 64;
  std::vector<uint8_t> run(static_cast<size_t>(kRunPages * FRecordSize));
  int32_t runFirst = 0;
  int32_t runPages = 0;
  // Only the inner pages go into the page cache: they are what searches come back to, while
  // the leaves of a large tag would only push one another out, at the price of a copy each.
  bool cacheRun = false;
  const auto flushRun = [&] {
    WritePages(runFirst, runPages, run.data(), cacheRun);
    runPages = 0;
  };
  const auto writePage = [&](const TIndexPage& written) {
    const int32_t pageNo = written.PageNo();
    if (runPages > 0 && (runPages == kRunPages || pageNo != runFirst + runPages * BlocksPerPage()))
      flushRun();
    if (runPages == 0) runFirst = pageNo;
    std::memcpy(&run[static_cast<size_t>(runPages++) * FRecordSize], written.Bytes(),
                static_cast<size_t>(FRecordSize));
  };
  struct TChild {
    int32_t Page;
    int32_t Greatest;  // record whose key is the greatest of the subtree
  };
  std::unique_ptr<TIndexPage> page = NewRootPage();
  page->SetGeometry(geometry);
  std::vector<TChild> children;
  size_t at = 0;
  for (const int32_t size : levels[0]) {
    const int32_t pageNo = takePage();
    page->StartNewPage(pageNo, false);
    for (int32_t i = 0; i < size; ++i, ++at) {
      if (at + kPrefetchAhead < recNos.size())
        __builtin_prefetch(keyOf(recNos[at + kPrefetchAhead]));
      page->SetEntryRefs(i, recNos[at], 0);
      std::memcpy(page->KeyAt(i), keyOf(recNos[at]), keyLength);
    }
    page->SetEntryCount(size);
    writePage(*page);
    children.push_back({pageNo, recNos[at - 1]});
  }
  flushRun();
  cacheRun = true;
  for (size_t level = 1; level < levels.size(); ++level) {
    std::vector<TChild> parents;
    at = 0;
    for (const int32_t size : levels[level]) {
      const int32_t pageNo = takePage();
      page->StartNewPage(pageNo, true);
      // Every entry names a child and holds its greatest key; the last one's key is there as
      // a key upkeep would leave it, though no search reads it.
      for (int32_t i = 0; i < size; ++i, ++at) {
        page->SetEntryRefs(i, 0, children[at].Page);
        std::memcpy(page->KeyAt(i), keyOf(children[at].Greatest), keyLength);
      }
      page->SetEntryCount(size - 1);
      writePage(*page);
      parents.push_back({pageNo, children[at - 1].Greatest});
    }
    children = std::move(parents);
  }
  flushRun();
  // Written already: the object goes without writing its page again.
  page->Clear();
  const int32_t root = children.front().Page;
  tag.SetRootPage(root);
  WriteHeader();
  tag.Root()->Clear();
  StartWalk();
  tag.Root()->LoadPage(root);
  tag.Root()->First();
}

}  // namespace dbf
