// The table component's order and key searches: choosing an index as the cursor's order,
// the index definitions' files opened with the table, seeking a key, restricting the walk to a
// key range, and following a master table's current key.
#include <fmt/format.h>
#include <fmt/printf.h>

#include <cstring>

#include "dbf/base/dbf_common.h"
#include "dbf/base/dbf_str.h"
#include "dbf/component/dbf.h"
#include "platform/exceptions.h"

namespace dbf {

namespace {

// Trims blanks and tabs but keeps case; the trimmed name goes to the file and tag lookups as it
// is.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

// ---- the order ----

void TDbf::SetIndexName(const std::string& name) {
  FIndexName = name;
  if (!FDbfFile) return;
  // The same physical record stays current in the new order.
  int32_t recNo = 1;
  if (FCursor) {
    // In browse mode with records, the cursor is first moved to the shown record so that its
    // number is the one kept; with no cursor, record 1 is used.
    if (State() == db::dsBrowse && !IsEmpty()) UpdateCursorPos();
    recNo = FCursor->CurrentRecordNumber();
  }
  CursorPosChanged();
  // When the name finds no index, SelectIndex has already put a natural-order cursor on the same
  // record and cleared the name before throwing, so the dataset is resynchronized onto it first.
  try {
    SelectIndex(recNo);
  } catch (...) {
    if (State() == db::dsBrowse) Resync();
    throw;
  }
  if (State() == db::dsBrowse) Resync();
}

void TDbf::SelectIndex(int32_t recNo) {
  const std::string name = Trimmed(FIndexName);
  // A name with an extension is an index file, resolved against the table's directory; a name
  // without one is a tag looked up as written; an empty name selects natural order.
  const std::string lookup = NamesIndexFile(name) ? GetCompleteFileName(FFilePathFull, name) : name;
  FIndexFile = name.empty() ? nullptr : dynamic_cast<TIndexFile*>(FDbfFile->FindIndex(lookup));
  FCursor.reset();
  if (FIndexFile != nullptr) {
    // The tag is selected by the trimmed name, not the resolved path, and the new index cursor
    // takes any master key range at once.
    FIndexFile->SelectTagByName(name);
    FCursor = std::make_unique<TIndexCursor>(*FIndexFile);
    UpdateMasterRestriction();
  } else {
    FCursor = std::make_unique<TDbfCursor>(*FDbfFile, *FReadAhead);
  }
  // Read-ahead records belong to the old order, so they are dropped before the cursor seeks the
  // kept record.
  FReadAhead->Forget();
  if (recNo > 0) FCursor->SeekRecordNumber(recNo);
  // The error comes after the natural-order cursor is in place and the name is cleared, so the
  // component stays usable with no index.
  if (!name.empty() && FIndexFile == nullptr) {
    FIndexName.clear();
    throw platform::EDbfError(fmt::sprintf(STRING_INDEX_NOT_EXIST, name));
  }
}

std::string TDbf::IndexFieldNames() const {
  // Looks up the untrimmed IndexName exactly; a name that differs in case or blanks gives empty
  // text.
  const TDbfIndexDef* def = FIndexDefs.FindByIndexFile(FIndexName);
  return def ? def->SortField : std::string();
}

void TDbf::SetIndexFieldNames(const std::string& names) {
  const TDbfIndexDef* def = FIndexDefs.FindBySortField(names);
  // Key text that no definition matches clears the index name, which selects natural order.
  SetIndexName(def ? def->IndexFile : std::string());
}

TIndexFile* TDbf::ProductionIndex() const {
  if (!FDbfFile) return nullptr;
  for (const auto& index : FDbfFile->IndexFiles()) {
    auto* file = dynamic_cast<TIndexFile*>(index.get());
    if (file && file->IsMdx() && file->GetFileName() == FDbfFile->ProductionIndexName())
      return file;
  }
  return nullptr;
}

void TDbf::OpenDefinedIndexes() {
  for (int32_t i = 0; i < FIndexDefs.Count(); ++i) {
    const TDbfIndexDef& def = FIndexDefs.Items(i);
    // Index file names are resolved against the table's directory and tag names are passed
    // unchanged, each with its definition's key expression and options.
    const std::string name = NamesIndexFile(def.IndexFile)
                                 ? GetCompleteFileName(FFilePathFull, def.IndexFile)
                                 : def.IndexFile;
    FDbfFile->OpenIndex(name, def.SortField, def.Options, false);
  }
}

// ---- keys ----

std::vector<uint8_t> TDbf::IndexKeyOf(const TSearchValue& value) {
  auto* cursor = dynamic_cast<TIndexCursor*>(FCursor.get());
  // The result is empty when there is no index cursor or no selected tag; callers treat an empty
  // key as no match.
  if (cursor == nullptr || FIndexFile->Tag() == nullptr) return {};
  std::vector<uint8_t> key = cursor->VariantToKey(value);
  // Character keys compare in the collation's code page.
  if (FIndexFile->Tag()->IsCharacter()) FIndexFile->Tag()->TranslateKey(key.data(), key.data());
  return key;
}

bool TDbf::SeekIndexKey(const uint8_t* key, int32_t searchType) {
  auto* cursor = dynamic_cast<TIndexCursor*>(FCursor.get());
  if (cursor == nullptr || key == nullptr) return false;
  CheckBrowseMode();
  if (!cursor->SearchKey(key, static_cast<TSearchType>(searchType))) return false;
  Resync(false, true);
  // The record now shown may be a neighbour of the entry found (that one deleted or
  // filtered): its own key decides.
  TIndexTag* tag = FIndexFile->Tag();
  const uint8_t* record = CurrentRecord();
  // The shown record's key is compared again: type 0 needs a result of 0, type 1 accepts 0 or
  // below, and type 2 accepts only below 0.
  if (record == nullptr || tag == nullptr || !tag->EnsureExpression()) return false;
  const int32_t r = tag->CompareSearchKey(key, tag->ExtractKey(record));
  return searchType == 0 ? r == 0 : searchType == 1 ? r <= 0 : r < 0;
}

bool TDbf::SeekIndexValue(const TSearchValue& value, bool partial) {
  if (FIndexFile == nullptr) return false;
  const std::vector<uint8_t> key = IndexKeyOf(value);
  return !key.empty() && SeekIndexKey(key.data(), partial ? 1 : 0);
}

// ---- ranges ----

void TDbf::RestrictToKeyRange(const uint8_t* lowKey, const uint8_t* highKey) {
  auto* cursor = dynamic_cast<TIndexCursor*>(FCursor.get());
  // Ranges apply only to an index cursor; in natural order the call does nothing.
  if (cursor == nullptr) return;
  cursor->SetRange(lowKey, highKey);
  FReadAhead->Forget();
  // Buffered records may lie outside the new range, so they are dropped, and in browse mode the
  // first record in the range becomes current.
  if (State() == db::dsBrowse) First();
}

void TDbf::LiftKeyRange() {
  auto* cursor = dynamic_cast<TIndexCursor*>(FCursor.get());
  if (cursor == nullptr) return;
  cursor->ClearBounds();
  if (Active()) Refresh();
}

// ---- master and detail ----

void TDbf::SetMasterSource(db::TDataSource* source) {
  // The source must not lead back here through its own masters.
  for (db::TDataSource* step = source; step != nullptr;) {
    // Walks from the proposed source through each table's own master source. If A's master is B,
    // giving B A's data source reaches B and throws. A dataset that is no table component ends the
    // walk.
    if (step->DataSet() == this)
      throw platform::EDatabaseError("Circular datalinks are not allowed");
    auto* table = dynamic_cast<TDbf*>(step->DataSet());
    step = table ? table->MasterSource() : nullptr;
  }
  FMasterLink->SetMasterSource(source);
}

void TDbf::FollowMaster() {
  CheckBrowseMode();
  UpdateMasterRestriction();
}

void TDbf::UpdateMasterRestriction() {
  if (FMasterLink->Active() && FMasterLink->Valid() && FIndexFile != nullptr) RestrictToMasterKey();
}

void TDbf::RestrictToMasterKey() {
  TExprResultKind kind = rkUnknown;
  const char* value = FMasterLink->EvaluateMasterKey(kind);
  TIndexTag* tag = FIndexFile ? FIndexFile->Tag() : nullptr;
  if (value == nullptr || tag == nullptr) return;
  // The low and high bounds are the same key, so the detail shows only records whose key equals
  // the master's value.
  std::vector<uint8_t> key(kKeyBufferSize, 0);
  if (tag->IsCharacter()) {
    // The master's text in the detail's key form: cut or padded with blanks to its length.
    const auto length = static_cast<size_t>(tag->KeyLength());
    // With a tag key length of 10 and master text "AB", the key is "AB" followed by eight blanks;
    // a result that is not a string gives all blanks.
    const size_t text = kind == rkString ? strnlen(value, length) : 0;
    std::memset(key.data(), ' ', length);
    std::memcpy(key.data(), value, text);
    tag->TranslateKey(key.data(), key.data());
  } else {
    // Numbers are converted to the tag's stored key form, and at most 12 bytes are copied into the
    // zeroed buffer.
    const uint8_t* stored = tag->ConvertNumericKey(reinterpret_cast<const uint8_t*>(value), kind);
    std::memcpy(key.data(), stored, static_cast<size_t>(std::min(tag->KeyLength(), 12)));
  }
  RestrictToKeyRange(key.data(), key.data());
}

}  // namespace dbf
