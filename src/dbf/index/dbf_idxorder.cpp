// Which order an index file's character keys follow. The language driver names a collation,
// but what decides is the order the keys were written in: dBASE keeps the keys of many files
// whose driver names a locale in plain byte order. A tag's own keys tell the two apart where
// some adjacent pair is in one order and not in the other; only where none does, the driver
// decides. A file whose collation this system lacks, or whose driver differs from its table's,
// is read in the order its keys are stored in, with a warning; it is kept up to date only
// where that order can be reproduced.
#include <fmt/format.h>

#include <algorithm>

#include "dbf/base/dbf_lang.h"
#include "dbf/index/dbf_idxfile.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/settings.h"

namespace dbf {

namespace {

// Children of the root whose first leaf is weighed besides the root's own keys.
constexpr int32_t kSampledChildren = 8;

// Adjacent stored keys that only one of the two orders allows.
struct TOrderVotes {
  int32_t OnlyBytes = 0;
  int32_t OnlyCollation = 0;
};

std::string DriverText(uint8_t langId) {
  return fmt::format("0x{:02X}", langId);
}

}  // namespace

// ---- the file's collation ----

void TIndexFile::SetLocale(uint32_t lcid) {
  // Drivers without a locale of their own (DBWINUS0) name the neutral locale, which stands for
  // the user's.
  if (lcid == 0) lcid = platform::Settings().UserLCID;
  FCollation.Locale = lcid;
  if (lcid == kByteWiseLocale) {
    FCollation.LocaleCodePage = FCollation.TableCodePage;
    return;
  }
  const int codePage = platform::AnsiCodePageOfLCID(lcid);
  FCollation.LocaleCodePage = codePage != 0 ? codePage : platform::Settings().AnsiCodePage;
}

uint8_t TIndexFile::TableLanguageId() const {
  if (FDbfFile->DbfVersion() != 6) return FDbfFile->GetLanguageId();
  try {
    return LangIdFromName(FDbfFile->GetLanguageStr().c_str());
  } catch (const platform::Exception&) {
    // A language name that names no driver: the table collates by nothing in particular.
    return 0;
  }
}

void TIndexFile::Warn(const std::string& text) {
  if (FOnWarning) FOnWarning(fmt::format("Index file \"{}\": {}.", FFileName, text));
}

void TIndexFile::ChooseLocale() {
  if (!IsMdx()) return;
  const uint8_t tableId = TableLanguageId();
  const uint8_t indexId = FHeader[mdxheader::kLanguageId];
  // The keys were written under the index's own driver where it names one.
  const uint8_t keysId = indexId != 0 ? indexId : tableId;
  SetLocale(keysId == 0 ? kByteWiseLocale : LangDriver(keysId).Locale);
  uint8_t problem = leNone;
  if (FCollation.Locale == 0x10000) {
    problem = leUnknown;
  } else if (FCollation.Locale != kByteWiseLocale && !LCIDList().Contains(FCollation.Locale)) {
    problem = leNotInstalled;
  } else if (tableId != 0 && indexId != 0 && indexId != tableId) {
    problem = leTableIndexMismatch;
  }
  if (problem == leNone) return;
  SettleLocaleProblem(problem);
  if (FSkipTags) return;
  const std::string what =
      problem == leTableIndexMismatch
          ? fmt::format("its language driver {} differs from the table's {}", DriverText(indexId),
                        DriverText(tableId))
          : fmt::format("its language driver {} names a collation this system lacks",
                        DriverText(keysId));
  const std::string how =
      FCollation.Maintained
          ? "its tags are read and kept by the index's collation"
          : "its tags are read in the order their keys are stored in, and changes that would "
            "have to update their character keys are refused";
  Warn(what + "; " + how);
}

void TIndexFile::SettleLocaleProblem(uint8_t problem) {
  // Without an answer: a collation that can be reproduced is used, else the tags are read
  // only. The handler may still decline the index or name another locale.
  uint8_t solution = problem == leTableIndexMismatch ? lsIndexOrder : lsNoEdit;
  if (FOnLocaleError) FOnLocaleError(problem, solution);
  if (solution == lsNotOpen) {
    FSkipTags = true;
  } else if (solution == lsNoEdit) {
    FCollation.Maintained = false;
  } else if (solution != lsIndexOrder) {
    SetLocale(solution);
  }
}

// ---- the order of a tag's keys ----

void TIndexFile::DecideKeyOrder(TIndexTag& tag) {
  tag.SetStoredInByteOrder(false);
  if (!tag.IsCharacter() || FCollation.Locale == kByteWiseLocale || tag.Root() == nullptr) return;
  TOrderVotes votes;
  const bool canCollate = FCollation.Maintained;
  const int32_t sign = tag.IsDescending() ? -1 : 1;
  auto weigh = [&](TIndexPage& page) {
    const int32_t n = page.EntryCount();
    for (int32_t i = 0; i + 1 < n; ++i) {
      const uint8_t* a = page.KeyAt(i);
      const uint8_t* b = page.KeyAt(i + 1);
      const int32_t bytes = sign * tag.CompareBytes(a, b);
      // Without the collation only byte order can be tested: a pair out of it counts for the
      // collation the driver names.
      const int32_t collated = canCollate ? sign * tag.CompareByCollation(a, b) : -bytes;
      if (bytes <= 0 && collated > 0) ++votes.OnlyBytes;
      if (collated <= 0 && bytes > 0) ++votes.OnlyCollation;
    }
  };
  std::unique_ptr<TIndexPage> page = tag.Root()->NewPage();
  page->SetGeometry(tag.Geometry());
  if (!page->ReadDetached(tag.RootPage())) return;
  weigh(*page);
  if (page->IsInner()) {
    std::vector<int32_t> children;
    const int32_t n = page->EntryCount();
    const int32_t step = std::max<int32_t>(1, (n + 1) / kSampledChildren);
    for (int32_t i = 0; i <= n; i += step) children.push_back(page->ChildAt(i));
    if (children.back() != page->ChildAt(n)) children.push_back(page->ChildAt(n));
    for (int32_t child : children) {
      // Down the first entries to a leaf, weighing each page on the way.
      for (int32_t depth = 1; depth < MaxDepth(); ++depth) {
        if (!page->ReadDetached(child)) break;
        weigh(*page);
        if (!page->IsInner()) break;
        child = page->ChildAt(0);
      }
    }
  }
  const bool byteOrder = canCollate ? votes.OnlyBytes > 0 && votes.OnlyCollation == 0
                                    : votes.OnlyCollation == 0;
  tag.SetStoredInByteOrder(byteOrder);
}

}  // namespace dbf
