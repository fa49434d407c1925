/*
 * Keeps each field definition's native type code, platform field kind, size, precision and storage
 * form consistent with one another and with the table's level. Setting a native code derives the
 * kind, setting a kind derives the native code, and either path, like every size or precision
 * change, ends in CheckSizePrecision, which bounds size and precision for the type and then picks
 * the storage form through SetStorage. The FoxPro and Visual FoxPro tests read the owning
 * collection, so a definition without one takes the dBASE forms. TDbfFieldDefs owns its
 * definitions and finds an index by address.
 */
#include "dbf/table/dbf_fields.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "dbf/base/dbf_str.h"
#include "dbf/table/dbf_layout.h"
#include "platform/exceptions.h"

namespace dbf {
namespace {

// Numeric fields of at most this many digits are small integers, whatever the float setting.
constexpr int32_t kSmallintDigits = 4;
// N and F fields without decimals and of 5 to 9 digits become ftInteger, wider ones ftLargeint,
// unless the collection asks for float fields.
constexpr int32_t kIntegerDigits = 9;
constexpr int32_t kMemoSize = 10;
// Visual FoxPro's binary forms: memo block numbers, integers, doubles, currency, date-times.
constexpr int32_t kBinaryMemoSize = 4;
constexpr int32_t kFoxBinarySize = 8;
constexpr int32_t kCurrencyDecimals = 4;

}  // namespace

TDbfFieldDef::TDbfFieldDef(TDbfFieldDefs* collection) : FCollection(collection) {}

void TDbfFieldDef::SetNativeFieldType(char type) {
  // Upper-cases ASCII letters only, so 'c' and 'C' give the same field.
  if (type >= 'a' && type <= 'z') type = static_cast<char>(type - 'a' + 'A');
  FNativeFieldType = type;
  // The kind is set first because CheckSizePrecision returns early for ftBytes and SetStorage
  // reads the kind.
  NativeToFieldKind();
  CheckSizePrecision();
}

void TDbfFieldDef::SetSize(int32_t size) {
  FSize = size;
  CheckSizePrecision();
}

void TDbfFieldDef::SetPrecision(int32_t precision) {
  FPrecision = precision;
  CheckSizePrecision();
}

void TDbfFieldDef::NativeToFieldKind() {
  switch (FNativeFieldType) {
    case 'C':
      FFieldType = ftString;
      break;
    case 'N':
    case 'F':
      // The kind is derived from the size and precision held now: N(12,2) is ftFloat, N(3,0)
      // ftSmallint, N(7,0) ftInteger and N(12,0) ftLargeint; SetSize and SetPrecision do not
      // derive it again.
      if (FPrecision > 0) {
        FFieldType = ftFloat;
      } else if (FSize <= kSmallintDigits) {
        FFieldType = ftSmallint;
      } else if (FCollection && FCollection->UseFloatFields()) {
        FFieldType = ftFloat;
      } else {
        FFieldType = FSize <= kIntegerDigits ? ftInteger : ftLargeint;
      }
      break;
    case 'L':
      FFieldType = ftBoolean;
      break;
    case 'D':
      FFieldType = ftDate;
      break;
    case 'T':
    case '@':
      FFieldType = ftDateTime;
      break;
    case 'I':
      FFieldType = ftInteger;
      break;
    case '+':
      FFieldType = ftAutoInc;
      break;
    case 'O':
      FFieldType = ftFloat;
      break;
    case 'M':
      FFieldType = ftMemo;
      break;
    case 'B':
      FFieldType = VisualFoxPro() ? ftFloat : ftBlob;
      break;
    case 'G':
      FFieldType = ftDBaseOle;
      break;
    case 'Y':
    case 'V':
    case 'Q':
    case 'W':
      // Y, V, Q and W carry these kinds only in FoxPro tables (W as a blob); elsewhere they fall
      // through to ftBytes.
      if (FoxPro()) {
        FFieldType = FNativeFieldType == 'Y'   ? ftCurrency
                     : FNativeFieldType == 'V' ? ftString
                                               : ftBlob;
        break;
      }
      [[fallthrough]];
    default:
      // A type of another program or level: the field is kept as the bytes it holds.
      FFieldType = ftBytes;
  }
}

void TDbfFieldDef::CheckSizePrecision() {
  auto fixed = [this](int32_t size) {
    FSize = size;
    FPrecision = 0;
  };
  // A type the engine does not know keeps its stored length, whatever its code means elsewhere
  // (V, Y, W outside FoxPro tables).
  if (FFieldType == ftBytes) return SetStorage();
  switch (FNativeFieldType) {
    case 'C':
      fixed(std::clamp(FSize, 0, kMaxCharSize));
      break;
    case 'N':
    case 'F':
      // Precision is held to size minus 2, room for a digit and the point: N(5,4) becomes N(5,3),
      // and N(1,0) keeps precision 0 after the negative limit is raised back.
      if (FSize < 1) FSize = 0;
      if (FSize > kMaxNumericSize) FSize = kMaxNumericSize;
      if (FPrecision > FSize - 2) FPrecision = FSize - 2;
      if (FPrecision < 0) FPrecision = 0;
      break;
    case 'L':
      fixed(1);
      break;
    case 'D':
    case '@':
    case 'O':
      fixed(8);
      break;
    case 'I':
    case '+':
      fixed(4);
      break;
    case 'Y':
      FSize = kFoxBinarySize;
      FPrecision = kCurrencyDecimals;
      break;
    case 'B':
      if (VisualFoxPro()) {
        // A double; the decimal count is only how many places to show.
        FSize = kFoxBinarySize;
        FPrecision = std::clamp(FPrecision, 0, 18);
        break;
      }
      // Outside Visual FoxPro a B field is a memo pointer: 4 bytes only when a FoxPro table
      // already gave it 4, otherwise 10 characters.
      fixed(FoxPro() && FSize == kBinaryMemoSize ? kBinaryMemoSize : kMemoSize);
      break;
    case 'M':
    case 'G':
    case 'W':
      // Visual FoxPro stores memo block numbers as 4 binary bytes, others as 10 characters.
      fixed(FoxPro() && FSize == kBinaryMemoSize ? kBinaryMemoSize : kMemoSize);
      break;
    case 'V':
    case 'Q':
      // V and Q lengths are bounded to 1 through 254 bytes.
      fixed(std::clamp(FSize, 1, 254));
      break;
    default:
      break;  // T and types the engine does not know keep what they have
  }
  // Storage is chosen last because T, B, M, G and W choose by the final size (8 or 4).
  SetStorage();
}

std::string TDbfFieldDef::TypeText() const {
  const auto code = static_cast<uint8_t>(FNativeFieldType);
  // Printable ASCII codes show as the letter; a space, control byte or high byte shows in hex, so
  // code 0 gives "0x00".
  if (code > ' ' && code < 0x7F) return std::string(1, FNativeFieldType);
  return fmt::format("0x{:02X}", code);
}

bool TDbfFieldDef::FoxPro() const {
  return FCollection && FCollection->DbfVersion() == kDbfVersionFoxPro;
}

bool TDbfFieldDef::VisualFoxPro() const {
  // FoxPro() is tested first, so FCollection is not null when it is read.
  return FoxPro() && FCollection->VisualFoxPro();
}

void TDbfFieldDef::SetStorage() {
  using enum TFieldStorage;
  if (FFieldType == ftBytes) {
    FStorage = Raw;
    return;
  }
  switch (FNativeFieldType) {
    case 'I':
      FStorage = FoxPro() ? LittleInt : OrderedInt;
      break;
    case '+':
      FStorage = OrderedInt;
      break;
    case 'O':
      FStorage = OrderedDouble;
      break;
    case '@':
      FStorage = TimeStamp;
      break;
    case 'Y':
      FStorage = Currency;
      break;
    case 'T':
      // T is the binary FoxPro date-time only in a FoxPro table at size 8; otherwise it is read as
      // text.
      FStorage = FoxPro() && FSize == kFoxBinarySize ? FoxDateTime : Text;
      break;
    case 'B':
      FStorage = VisualFoxPro() ? LittleDouble : FSize == kBinaryMemoSize ? MemoBlock : Text;
      break;
    case 'M':
    case 'G':
    case 'W':
      // A size of 4 is left by CheckSizePrecision only in FoxPro tables, so other levels always
      // get 10-character text here.
      FStorage = FSize == kBinaryMemoSize ? MemoBlock : Text;
      break;
    case 'V':
      FStorage = VarText;
      break;
    case 'Q':
      FStorage = VarBytes;
      break;
    default:
      FStorage = Text;
  }
}

// An unmapped kind makes FieldKindToNative throw after FFieldType has already been changed.
void TDbfFieldDef::SetFieldType(TFieldType kind) {
  FFieldType = kind;
  FieldKindToNative();
  CheckSizePrecision();
}

void TDbfFieldDef::FieldKindToNative() {
  const bool dBase7 = FCollection && FCollection->DbfVersion() == kDbfVersionDBase7;
  switch (FFieldType) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
      FNativeFieldType = 'C';
      break;
    case ftSmallint:
    case ftWord:
    case ftFloat:
    case ftCurrency:
    case ftLargeint:
      FNativeFieldType = 'N';
      break;
    case ftInteger:
      // Only dBASE 7 has a binary integer type; other levels store ftInteger as a 9-digit N field.
      FNativeFieldType = dBase7 ? 'I' : 'N';
      break;
    case ftBoolean:
      FNativeFieldType = 'L';
      break;
    case ftDate:
      FNativeFieldType = 'D';
      break;
    case ftDateTime:
      FNativeFieldType = '@';
      break;
    case ftAutoInc:
      FNativeFieldType = '+';
      break;
    case ftBlob:
      FNativeFieldType = 'B';
      break;
    case ftMemo:
      FNativeFieldType = 'M';
      break;
    case ftDBaseOle:
      FNativeFieldType = 'G';
      break;
    default:
      FNativeFieldType = 0;
      throw platform::EDbfError(
          fmt::sprintf(STRING_INVALID_VCL_FIELD_TYPE, FieldName, static_cast<int>(FFieldType)));
  }
}

// Sets size and precision without CheckSizePrecision or SetStorage; kinds not listed, ftString
// among them, keep the size they had unless they are blobs.
void TDbfFieldDef::SetDefaultSize() {
  const bool dBase7 = FCollection && FCollection->DbfVersion() == kDbfVersionDBase7;
  auto set = [this](int32_t size, int32_t precision) {
    FSize = size;
    FPrecision = precision;
  };
  switch (FFieldType) {
    case ftSmallint:
    case ftWord:
      set(4, 0);
      break;
    case ftInteger:
      set(dBase7 ? 4 : 9, 0);
      break;
    case ftFloat:
      set(18, 9);
      break;
    case ftCurrency:
      set(16, 2);
      break;
    case ftLargeint:
      set(18, 0);
      break;
    case ftDate:
    case ftDateTime:
      set(8, 0);
      break;
    default:
      // A memo field holds its first block's number: ten digits, or four bytes in Visual
      // FoxPro.
      if (IsBlob()) set(VisualFoxPro() ? 4 : 10, 0);
      break;
  }
}

void TDbfFieldDef::CopyFrom(const TDbfFieldDef& source) {
  FieldName = source.FieldName;
  FFieldType = source.FFieldType;
  FNativeFieldType = source.FNativeFieldType;
  FSize = source.FSize;
  FPrecision = source.FPrecision;
  Required = source.Required;
  FIsLockField = source.FIsLockField;
  FValueBuf.reset();
  FValueBufSize = source.FValueBufSize;
  if (FValueBufSize > 0) {
    // The buffer holds three times the field size, as AllocValueBuffers makes it; a source of
    // positive size is expected to have its buffer allocated.
    const size_t bytes = 3 * static_cast<size_t>(FValueBufSize);
    FValueBuf = std::make_unique<uint8_t[]>(bytes);
    std::memcpy(FValueBuf.get(), source.FValueBuf.get(), bytes);
  }
  FHasDefault = source.FHasDefault;
  FHasMin = source.FHasMin;
  FHasMax = source.FHasMax;
  FAutoIncOffset = source.FAutoIncOffset;
  FOffset = source.FOffset;
  FStoredSize = source.FStoredSize;
  FAutoIncValue = source.FAutoIncValue;
  FNullable = source.FNullable;
  FNullBit = source.FNullBit;
  FVarLengthBit = source.FVarLengthBit;
  FNullFlagsOffset = source.FNullFlagsOffset;
  FStorage = source.FStorage;
  // FCollection is not copied, so the copy stays in its own collection; it remembers the source's
  // index there, -1 when the source has no collection.
  FCopyFrom = source.Index();
}

void TDbfFieldDef::CopyFromFieldSpec(const std::string& name, TFieldType kind, int32_t size,
                                     int32_t precision, bool required, int32_t index) {
  FieldName = name;
  FFieldType = kind;
  FSize = size;
  FPrecision = precision;
  Required = required;
  FCopyFrom = index;
  FIsLockField = false;
  // The native code comes first, then SetDefaultSize may replace the size and precision passed in,
  // and the value buffers are sized to that final size.
  FieldKindToNative();
  SetDefaultSize();
  AllocValueBuffers();
  FHasDefault = FHasMin = FHasMax = false;
  FAutoIncOffset = 0;
  FOffset = 0;
  FStoredSize = 0;
  FAutoIncValue = 0;
}

bool TDbfFieldDef::IsBlob() const {
  // Raw storage is never a blob; B counts as one unless it holds a Visual FoxPro double.
  if (FStorage == TFieldStorage::Raw) return false;  // W outside FoxPro tables among them
  switch (FNativeFieldType) {
    case 'M':
    case 'G':
    case 'W':
      return true;
    case 'B':
      return FStorage != TFieldStorage::LittleDouble;
    default:
      return false;
  }
}

int32_t TDbfFieldDef::Index() const {
  // A linear search through the owning collection; -1 without a collection.
  return FCollection ? FCollection->IndexOf(this) : -1;
}

void TDbfFieldDef::AllocValueBuffers() {
  // Buffers are rebuilt only when the size changed, and their contents are not kept then; size 0
  // leaves none.
  if (FValueBufSize == FSize) return;
  FValueBuf.reset();
  FValueBufSize = FSize;
  if (FSize > 0) FValueBuf = std::make_unique<uint8_t[]>(3 * static_cast<size_t>(FSize));
}

TDbfFieldDef& TDbfFieldDefs::Add() {
  // Each definition lives on the heap under a unique_ptr, so the reference returned stays valid
  // when later Adds grow the vector.
  FItems.push_back(std::make_unique<TDbfFieldDef>(this));
  return *FItems.back();
}

int32_t TDbfFieldDefs::IndexOf(const TDbfFieldDef* def) const {
  // Compares addresses, so only a definition held by this collection is found; any other gives -1.
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == def) return static_cast<int32_t>(i);
  return -1;
}

}  // namespace dbf
