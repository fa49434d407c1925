#include "dbf/table/dbf_fields.h"
#include "dbf/table/dbf_layout.h"

#include <gtest/gtest.h>

using namespace dbf;

// Descriptor values in the order the reader sets them (size, decimals, then the type), so
// the type's size rules apply last.
TEST(FieldDefs, NativeTypesGiveKindsAndSizeRules) {
  struct Case {
    char type;
    int32_t size, precision;
    bool floatFields;
    TFieldType kind;
    char native;
    int32_t checkedSize, checkedPrecision;
  } const kCases[] = {
      {'C', 272, 0, true, ftString, 'C', 272, 0},
      {'C', 65535, 0, true, ftString, 'C', 65534, 0},
      {'C', -3, 0, true, ftString, 'C', 0, 0},
      {'c', 10, 0, true, ftString, 'C', 10, 0},  // lower case is taken as upper case
      {'N', 25, 0, true, ftFloat, 'N', 20, 0},   // 25 record bytes, 20 decoded
      {'N', 5, 4, true, ftFloat, 'N', 5, 3},     // decimals at most size - 2
      {'N', 2, 1, true, ftFloat, 'N', 2, 0},
      {'N', 4, 0, true, ftSmallint, 'N', 4, 0},  // size 4 wins over the float setting
      {'N', 9, 0, true, ftFloat, 'N', 9, 0},
      {'N', 9, 0, false, ftInteger, 'N', 9, 0},
      {'N', 10, 0, false, ftLargeint, 'N', 10, 0},
      {'F', 0, 0, true, ftSmallint, 'F', 0, 0},
      {'f', 12, 3, false, ftFloat, 'F', 12, 3},
      {'L', 5, 2, true, ftBoolean, 'L', 1, 0},
      {'D', 3, 0, true, ftDate, 'D', 8, 0},
      {'T', 14, 2, true, ftDateTime, 'T', 14, 2},  // unchanged
      {'@', 4, 0, true, ftDateTime, '@', 8, 0},
      {'I', 2, 1, true, ftInteger, 'I', 4, 0},
      {'+', 4, 0, true, ftAutoInc, '+', 4, 0},
      {'O', 8, 2, true, ftFloat, 'O', 8, 0},
      {'M', 4, 0, true, ftMemo, 'M', 10, 0},
      {'b', 10, 0, true, ftBlob, 'B', 10, 0},
      {'G', 10, 0, true, ftDBaseOle, 'G', 10, 0},
      // Types of other levels and programs keep their code and stored length: raw bytes.
      {'Q', 7, 1, true, ftBytes, 'Q', 7, 1},
      {'0', 1, 0, true, ftBytes, '0', 1, 0},
      {'p', 12, 0, true, ftBytes, 'P', 12, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(1, c.type) + "(" + std::to_string(c.size) + "," +
                 std::to_string(c.precision) + ")");
    TDbfFieldDefs defs;
    defs.SetUseFloatFields(c.floatFields);
    TDbfFieldDef& def = defs.Add();
    def.SetSize(c.size);
    def.SetPrecision(c.precision);
    def.SetNativeFieldType(c.type);
    EXPECT_EQ(def.FieldType(), c.kind);
    EXPECT_EQ(def.NativeFieldType(), c.native);
    EXPECT_EQ(def.Size(), c.checkedSize);
    EXPECT_EQ(def.Precision(), c.checkedPrecision);
  }
}

// FoxPro tables hold little-endian integers; Visual FoxPro tables add currency, binary
// date-times, doubles, variable-length fields and memo block numbers of 4 bytes.
TEST(FieldDefs, FoxProKindsAndStorage) {
  struct Case {
    bool visualFoxPro;
    char type;
    int32_t size, precision;
    TFieldType kind;
    int32_t checkedSize, checkedPrecision;
    TFieldStorage storage;
    bool blob;
  } const kCases[] = {
      {false, 'I', 4, 0, ftInteger, 4, 0, TFieldStorage::LittleInt, false},
      {false, 'M', 10, 0, ftMemo, 10, 0, TFieldStorage::Text, true},
      {false, 'B', 10, 0, ftBlob, 10, 0, TFieldStorage::Text, true},
      {false, 'T', 8, 0, ftDateTime, 8, 0, TFieldStorage::FoxDateTime, false},
      {true, 'M', 4, 0, ftMemo, 4, 0, TFieldStorage::MemoBlock, true},
      {true, 'G', 4, 0, ftDBaseOle, 4, 0, TFieldStorage::MemoBlock, true},
      {true, 'W', 4, 0, ftBlob, 4, 0, TFieldStorage::MemoBlock, true},
      {true, 'B', 8, 3, ftFloat, 8, 3, TFieldStorage::LittleDouble, false},
      {true, 'Y', 8, 0, ftCurrency, 8, 4, TFieldStorage::Currency, false},
      {true, 'T', 8, 0, ftDateTime, 8, 0, TFieldStorage::FoxDateTime, false},
      {true, 'V', 300, 0, ftString, 254, 0, TFieldStorage::VarText, false},
      {true, 'Q', 7, 1, ftBlob, 7, 0, TFieldStorage::VarBytes, false},
      {true, 'C', 10, 0, ftString, 10, 0, TFieldStorage::Text, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << (c.visualFoxPro ? "Visual FoxPro " : "FoxPro ") << c.type
                                    << "(" << c.size << "," << c.precision << ")");
    TDbfFieldDefs defs;
    defs.SetDbfVersion(kDbfVersionFoxPro);
    defs.SetVisualFoxPro(c.visualFoxPro);
    TDbfFieldDef& def = defs.Add();
    def.SetSize(c.size);
    def.SetPrecision(c.precision);
    def.SetNativeFieldType(c.type);
    EXPECT_EQ(def.FieldType(), c.kind);
    EXPECT_EQ(def.Size(), c.checkedSize);
    EXPECT_EQ(def.Precision(), c.checkedPrecision);
    EXPECT_EQ(def.Storage(), c.storage);
    EXPECT_EQ(def.IsBlob(), c.blob);
  }
  // Outside FoxPro tables these letters name no field type the engine knows: their fields keep
  // their stored length and are raw bytes. I keeps its ordered form.
  TDbfFieldDefs dBase;
  dBase.SetDbfVersion(kDbfVersionDBase7);
  for (const char type : {'Y', 'V', 'Q', 'W'}) {
    TDbfFieldDef& def = dBase.Add();
    def.SetSize(300);
    def.SetNativeFieldType(type);
    EXPECT_EQ(def.FieldType(), ftBytes) << type;
    EXPECT_EQ(def.Storage(), TFieldStorage::Raw) << type;
    EXPECT_EQ(def.Size(), 300) << type;
    EXPECT_FALSE(def.IsBlob()) << type;
  }
  TDbfFieldDef& ordered = dBase.Add();
  ordered.SetNativeFieldType('I');
  EXPECT_EQ(ordered.Storage(), TFieldStorage::OrderedInt);
}

TEST(FieldDefs, SettingSizeReappliesTheTypesRules) {
  TDbfFieldDefs defs;
  TDbfFieldDef& def = defs.Add();
  def.SetNativeFieldType('N');
  def.SetSize(30);
  EXPECT_EQ(def.Size(), 20);
  def.SetPrecision(25);
  EXPECT_EQ(def.Precision(), 18);
  EXPECT_EQ(defs.Add().Index(), 1);
}

TEST(FieldDefs, ValueBuffersAreThirdsOfOneBlockReallocatedOnlyForANewSize) {
  TDbfFieldDefs defs;
  TDbfFieldDef& def = defs.Add();
  def.SetNativeFieldType('C');
  def.SetSize(5);
  def.AllocValueBuffers();
  ASSERT_NE(def.DefaultBuf(), nullptr);
  EXPECT_EQ(def.MinBuf(), def.DefaultBuf() + 5);
  EXPECT_EQ(def.MaxBuf(), def.DefaultBuf() + 10);
  def.DefaultBuf()[0] = 'x';
  def.AllocValueBuffers();  // same size: the values stay
  EXPECT_EQ(def.DefaultBuf()[0], 'x');
  def.SetSize(8);
  def.AllocValueBuffers();
  EXPECT_EQ(def.ValueBufSize(), 8);
  EXPECT_EQ(def.MaxBuf(), def.DefaultBuf() + 16);
}
