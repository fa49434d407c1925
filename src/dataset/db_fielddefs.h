// Field definitions: what a dataset's records hold, field by field (name, kind, size,
// attributes), as the dataset reads them from its source. TFieldDefs owns its definitions and
// knows its dataset, which fills it through ReadFieldDefinitions when Update finds it out of
// date. Definitions are numbered from 1 (FieldNo) in their order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/db_types.h"

namespace db {

class TFieldDefs;

class TFieldDef {
 public:
  TFieldDef(std::string name, TFieldType dataType, int32_t size, bool required, int32_t fieldNo)
      : Name(std::move(name)),
        DataType(dataType),
        Size(size),
        Required(required),
        FFieldNo(fieldNo) {}

  std::string Name;
  TFieldType DataType;
  // Characters of a text field, bytes of an ftBytes field; 0 for kinds of a fixed size.
  int32_t Size;
  int32_t Precision = 0;
  bool Required;
  uint8_t Attributes = 0;  // TFieldAttribute bits
  // 1-based place among the definitions.
  int32_t FieldNo() const { return FFieldNo; }

 private:
  int32_t FFieldNo;
};

class TFieldDefs {
 public:
  explicit TFieldDefs(TDataSet& dataSet) : FDataSet(dataSet) {}
  TFieldDefs(const TFieldDefs&) = delete;
  TFieldDefs& operator=(const TFieldDefs&) = delete;

  // Adds a definition; a name already present (ignoring ASCII case) raises
  // "Duplicate field name '%s'".
  TFieldDef& Add(const std::string& name, TFieldType dataType, int32_t size = 0,
                 bool required = false);
  void Clear();
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // 0-based; below Count().
  TFieldDef& Items(int32_t index) { return *FItems[static_cast<size_t>(index)]; }
  const TFieldDef& Items(int32_t index) const { return *FItems[static_cast<size_t>(index)]; }
  // The definition of that name, ignoring ASCII case; nullptr when none.
  TFieldDef* Find(std::string_view name);
  int32_t IndexOf(std::string_view name) const;

  // Reads the definitions from the dataset (its ReadFieldDefinitions) when they are out of
  // date; afterwards they are up to date.
  void Update();
  bool Updated() const { return FUpdated; }
  void SetOutOfDate() { FUpdated = false; }

 private:
  TDataSet& FDataSet;
  std::vector<std::unique_ptr<TFieldDef>> FItems;
  bool FUpdated = false;
};

// ASCII case-insensitive equality, as the framework compares field names.
bool SameFieldName(std::string_view a, std::string_view b);

}  // namespace db
