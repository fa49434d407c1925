// Locating a record by the values of some of its fields: through the selected index when the
// fields are its key expression, else by a scan from the first record.
#include <string_view>

#include "dbf/component/dbf.h"
#include "platform/codepage.h"
#include "platform/format.h"
#include "platform/settings.h"

namespace dbf {

namespace {

// Numbers use '.' as the decimal point, and a missing value gives empty text, so on a string field
// it matches only an empty value.
std::string ValueText(const TKeyValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* number = std::get_if<double>(&value)) return platform::FloatToStr(*number, '.');
  return {};
}

// Case-insensitive comparison goes through the user's locale and the ANSI code page, so letters
// outside ASCII fold too; otherwise the bytes must be equal.
bool SameText(std::string_view a, std::string_view b, bool ignoreCase) {
  if (!ignoreCase) return a == b;
  const platform::TPlatformSettings& settings = platform::Settings();
  return platform::CompareStringA(settings.UserLCID, platform::NORM_IGNORECASE,
                                  settings.AnsiCodePage, a, b) == platform::CSTR_EQUAL;
}

// Splits on ';', trims spaces from each name and drops blank ones: "Name; City ;" gives Name and
// City.
std::vector<std::string> SplitFieldNames(const std::string& keyFields) {
  std::vector<std::string> names;
  size_t start = 0;
  for (;;) {
    const size_t end = keyFields.find(';', start);
    std::string name = keyFields.substr(start, end == std::string::npos ? end : end - start);
    const size_t first = name.find_first_not_of(' ');
    if (first != std::string::npos)
      names.push_back(name.substr(first, name.find_last_not_of(' ') - first + 1));
    if (end == std::string::npos) return names;
    start = end + 1;
  }
}

}  // namespace

bool TDbf::FindByKeyValues(const std::string& keyFields, const std::vector<TKeyValue>& keyValues,
                           uint8_t options) {
  CheckActive();
  if (BeforeScroll) BeforeScroll(*this);
  DisableControls();
  bool found = false;
  try {
    const db::TBookmark bookmark = GetBookmark();
    found = SearchByKeyValues(keyFields, keyValues, options);
    // A failed search has moved the cursor, so the record that was current before it is restored;
    // AfterScroll fires only when the cursor stays on a found record.
    if (!found && !bookmark.empty()) GotoBookmark(bookmark);
  } catch (...) {
    // Controls are enabled again before the exception passes on, so a failing search never leaves
    // them disabled.
    EnableControls();
    throw;
  }
  EnableControls();
  if (found && AfterScroll) AfterScroll(*this);
  return found;
}

bool TDbf::SearchByKeyValues(const std::string& keyFields, const std::vector<TKeyValue>& keyValues,
                             uint8_t options) {
  CheckBrowseMode();
  const bool partial = (options & loPartialKey) != 0;
  TIndexTag* tag = FIndexFile ? FIndexFile->Tag() : nullptr;
  // The index is used only when keyFields is the tag's expression text exactly, spaces and case
  // included; a value count other than one, or a missing value, then gives false.
  if (tag != nullptr && keyFields == tag->Expression()) {
    if (keyValues.size() != 1 || std::holds_alternative<std::monostate>(keyValues[0])) return false;
    const TSearchValue value = std::holds_alternative<double>(keyValues[0])
                                   ? TSearchValue(std::get<double>(keyValues[0]))
                                   : TSearchValue(std::get<std::string>(keyValues[0]));
    // A partial search uses search type 1, which can stop on a record whose key only follows the
    // value, so that key is checked below.
    bool found = SeekIndexValue(value, partial);
    // Not below the value: the record's own key must start with it.
    if (found && partial) found = KeyStartsWith(*tag, ValueText(keyValues[0]));
    return found;
  }
  std::vector<db::TField*> fields;
  for (const std::string& name : SplitFieldNames(keyFields)) fields.push_back(&FieldByName(name));
  if (fields.empty() || fields.size() != keyValues.size()) return false;
  // The scan starts at the first record and stops on the first one that matches; when none does,
  // the cursor ends at Eof.
  First();
  while (!Eof()) {
    if (RecordMatches(fields, keyValues, options)) return true;
    Next();
  }
  return false;
}

bool TDbf::KeyStartsWith(TIndexTag& tag, const std::string& text) {
  const uint8_t* record = CurrentRecord();
  // Compares raw bytes of the current record's key with the text: with a key length of 5, "SMITH"
  // can match but "SMITHS" always fails.
  const uint8_t* key = record && tag.EnsureExpression() ? tag.ExtractKey(record) : nullptr;
  return key != nullptr && text.size() <= static_cast<size_t>(tag.KeyLength()) &&
         std::string_view(reinterpret_cast<const char*>(key), text.size()) == text;
}

bool TDbf::FindNextByKeyValues(const std::string& keyFields,
                               const std::vector<TKeyValue>& keyValues, uint8_t options) {
  CheckActive();
  CheckBrowseMode();
  // An empty table or an empty value list returns before BeforeScroll, so no scroll events fire.
  if (IsEmpty() || keyValues.empty()) return false;
  if (BeforeScroll) BeforeScroll(*this);
  DisableControls();
  bool found = false;
  try {
    const db::TBookmark bookmark = GetBookmark();
    TIndexTag* tag = FIndexFile ? FIndexFile->Tag() : nullptr;
    if (tag != nullptr && keyFields == tag->Expression()) {
      // In the key's order the next match, if any, is the next record.
      Next();
      // Only the record right after the current one is tried. Partial matching by prefix applies
      // only to character tags; other tags compare the whole key, and a missing value gives no key
      // and so no match.
      if (!Eof()) {
        if (tag->IsCharacter() && (options & loPartialKey) != 0) {
          found = KeyStartsWith(*tag, ValueText(keyValues[0]));
        } else {
          const TKeyValue& value = keyValues[0];
          const std::vector<uint8_t> key = std::holds_alternative<double>(value)
                                               ? IndexKeyOf(std::get<double>(value))
                                           : std::holds_alternative<std::string>(value)
                                               ? IndexKeyOf(std::get<std::string>(value))
                                               : std::vector<uint8_t>();
          const uint8_t* record = CurrentRecord();
          found = !key.empty() && record != nullptr && tag->EnsureExpression() &&
                  tag->CompareSearchKey(key.data(), tag->ExtractKey(record)) == 0;
        }
      }
    } else {
      std::vector<db::TField*> fields;
      for (const std::string& name : SplitFieldNames(keyFields))
        fields.push_back(&FieldByName(name));
      if (!fields.empty() && fields.size() == keyValues.size()) {
        // The scan resumes after the current record, so the current one is never found again.
        for (Next(); !Eof(); Next()) {
          if (RecordMatches(fields, keyValues, options)) {
            found = true;
            break;
          }
        }
      }
    }
    if (!found && !bookmark.empty()) GotoBookmark(bookmark);
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
  if (found && AfterScroll) AfterScroll(*this);
  return found;
}

bool TDbf::RecordMatches(const std::vector<db::TField*>& fields,
                         const std::vector<TKeyValue>& values, uint8_t options) {
  const bool ignoreCase = (options & loCaseInsensitive) != 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    const db::TField& field = *fields[i];
    const TKeyValue& value = values[i];
    // Fields other than strings compare exactly and ignore both options: a missing value matches
    // only a null field, a number is compared with AsFloat, and text with AsString, case counting.
    if (field.DataType() != db::ftString) {
      if (std::holds_alternative<std::monostate>(value)) {
        if (!field.IsNull()) return false;
      } else if (field.IsNull()) {
        return false;
      } else if (const auto* number = std::get_if<double>(&value)) {
        if (field.AsFloat() != *number) return false;
      } else if (field.AsString() != std::get<std::string>(value)) {
        return false;
      }
      continue;
    }
    // String fields compare as text.
    const std::string key = ValueText(value);
    const std::string text = field.AsString();
    if (SameText(text, key, ignoreCase)) continue;
    // The last field may match by its beginning.
    const bool last = i + 1 == fields.size();
    // A partial match needs a key shorter than the field's text. With "SMITHSON", the key "SMITH"
    // passes on its first five characters, while "SMITHSONS" fails; an empty key matches any
    // non-empty text.
    if (!last || (options & loPartialKey) == 0 || key.size() >= text.size()) return false;
    if (!key.empty() && !SameText(std::string_view(text).substr(0, key.size()), key, ignoreCase))
      return false;
  }
  return true;
}

}  // namespace dbf
