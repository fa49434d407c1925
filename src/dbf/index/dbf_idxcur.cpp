#include "dbf/index/dbf_idxcur.h"

#include <algorithm>
#include <cstring>

#include "platform/datetime.h"
#include "platform/format.h"

namespace dbf {

TIndexCursor::TIndexCursor(TIndexFile& indexFile)
    : TVirtualCursor(indexFile), FIndexFile(indexFile) {}

std::vector<uint8_t> TIndexCursor::VariantToKey(const TSearchValue& value) {
  std::vector<uint8_t> key(kKeyBufferSize, 0);
  TIndexTag* tag = FIndexFile.Tag();
  if (tag == nullptr) return key;
  if (!tag->IsCharacter()) {
    // A date tag takes a date text; its keys are Julian day numbers.
    platform::TDateTime date = 0;
    if (std::holds_alternative<std::string>(value) && tag->KeysAreDates() &&
        platform::TryIsoTextToDate(std::get<std::string>(value), date)) {
      const uint8_t* stored =
          tag->ConvertNumericKey(reinterpret_cast<const uint8_t*>(&date), rkDateTime);
      std::memcpy(key.data(), stored, static_cast<size_t>(std::min(tag->KeyLength(), 12)));
      return key;
    }
    const double number = std::holds_alternative<double>(value)
                              ? std::get<double>(value)
                              : platform::StrToFloat(std::get<std::string>(value), '.');
    // An NDX keeps the double itself, an MDX its packed decimal form.
    const uint8_t* stored =
        tag->ConvertNumericKey(reinterpret_cast<const uint8_t*>(&number), rkFloat);
    std::memcpy(key.data(), stored, static_cast<size_t>(std::min(tag->KeyLength(), 12)));
    return key;
  }
  const std::string text = std::holds_alternative<std::string>(value)
                               ? std::get<std::string>(value)
                               : platform::FloatToStr(std::get<double>(value), '.');
  const auto length = static_cast<size_t>(std::clamp(tag->KeyLength(), 0, kMaxKeyLength));
  std::memset(key.data(), ' ', length);
  std::memcpy(key.data(), text.data(), std::min(text.size(), length));
  return key;
}

bool TIndexCursor::SearchKey(const uint8_t* key, TSearchType type) {
  const int32_t before = FIndexFile.SequentialRecNo();
  const int32_t result = FIndexFile.FindKeyValue(-2, key);
  bool found = false;
  switch (type) {
    case TSearchType::Exact:
      found = result == 0;
      break;
    case TSearchType::EqualOrGreater:
      found = result <= 0;
      break;
    case TSearchType::Greater:
      if (result != 0) {
        found = result < 0;
        break;
      }
      // On the first equal key: past every entry with that key (equal as the tag compares).
      while (FIndexFile.Next()) {
        const uint8_t* current = FIndexFile.CurrentKeyBytes();
        if (current == nullptr) break;
        if (FIndexFile.Tag()->CompareSearchKey(key, current) != 0) {
          found = true;
          break;
        }
      }
      break;
  }
  // A search on a tag with bounds may land outside them.
  if (found && FIndexFile.CurrentRecNo() < 0) found = false;
  if (!found) FIndexFile.SetSequentialRecNo(before);
  return found;
}

void TIndexCursor::SetRange(const uint8_t* low, const uint8_t* high) {
  ClearBounds();
  if (low == nullptr) {
    MoveBeforeFirst();
  } else if (!SearchKey(low, TSearchType::EqualOrGreater)) {
    // Every key lies below the range: both bounds before the first entry leave none to visit
    // (a low bound after the last entry would count the slot behind it as one).
    MoveBeforeFirst();
    SetLowBoundHere();
    SetHighBoundHere();
    return;
  }
  if (low != nullptr) SetLowBoundHere();
  if (high == nullptr) return;
  if (SearchKey(high, TSearchType::Greater)) {
    if (!MovePrevious()) MoveBeforeFirst();
  } else {
    MoveAfterLast();
    MovePrevious();
  }
  SetHighBoundHere();
}

}  // namespace dbf
