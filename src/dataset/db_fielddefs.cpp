/*
 * Implements the definition list. Add rejects a name already present, compared by SameFieldName,
 * and numbers each new definition one past the current count. Find and IndexOf scan the list in
 * order. Update calls the dataset's InitFieldDefs at most once until SetOutOfDate clears the flag.
 */
#include "dataset/db_fielddefs.h"

#include <fmt/printf.h>

#include "dataset/db_dataset.h"
#include "dataset/db_str.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"

namespace db {

bool SameFieldName(std::string_view a, std::string_view b) {
  return platform::EqualIgnoringAsciiCase(a, b);
}

TFieldDef& TFieldDefs::Add(const std::string& name, TFieldType dataType, int32_t size,
                           bool required) {
  if (IndexOf(name) >= 0) throw platform::EDatabaseError(fmt::sprintf(SDuplicateFieldName, name));
  // FieldNo is Count()+1 taken before the push, so the first definition gets 1; after Clear the
  // numbering starts again at 1.
  FItems.push_back(std::make_unique<TFieldDef>(name, dataType, size, required, Count() + 1));
  return *FItems.back();
}

void TFieldDefs::Clear() {
  FItems.clear();
}

TFieldDef* TFieldDefs::Find(std::string_view name) {
  const int32_t index = IndexOf(name);
  return index >= 0 ? FItems[static_cast<size_t>(index)].get() : nullptr;
}

int32_t TFieldDefs::IndexOf(std::string_view name) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (SameFieldName(FItems[i]->Name, name)) return static_cast<int32_t>(i);
  return -1;
}

void TFieldDefs::Update() {
  if (FUpdated) return;
  FDataSet.InitFieldDefs();
  // The flag is set only after InitFieldDefs returns, so if it throws the list stays out of date
  // and the next Update tries again.
  FUpdated = true;
}

}  // namespace db
