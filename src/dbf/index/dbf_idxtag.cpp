// A tag's header, expression and path, and the tag directory entry. The tag's keys are in
// dbf_idxkey.cpp.
#include "dbf/index/dbf_idxtag.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "dbf/table/dbf_dbffile.h"
#include "platform/byte_order.h"

namespace dbf {

using platform::GetLE32;
using platform::PutLE32;

// ---- the tag directory entry ----

std::string_view TTagDirEntry::TagNameView() const {
  // The name ends at its first zero byte or after FNameSize bytes, whichever comes first, so a
  // name that fills the whole field with no zero is still read without going past it.
  const auto* name = reinterpret_cast<const char*>(FEntry + kNameOffset);
  return {name, strnlen(name, static_cast<size_t>(FNameSize))};
}

void TTagDirEntry::SetHeaderPage(int32_t block) {
  PutLE32(FEntry, static_cast<uint32_t>(block));
}

void TTagDirEntry::SetTagName(const std::string& name) {
  // At most FNameSize - 1 bytes are copied into a field cleared first, so a zero byte always ends
  // the name. With FNameSize 11, a 15-character name keeps its first 10 bytes.
  const size_t length = std::min(name.size(), static_cast<size_t>(FNameSize - 1));
  std::memset(FEntry + kNameOffset, 0, static_cast<size_t>(FNameSize));
  std::memcpy(FEntry + kNameOffset, name.data(), length);
}

void TTagDirEntry::SetLinkBytes() {
  // Clears the three bytes that start one byte past the name field; the byte right after the name
  // field is left as it is.
  std::memset(FEntry + kNameOffset + FNameSize + 1, 0, 3);
}

// ---- the tag ----

TIndexTag::TIndexTag(TDbfFile* dbfFile, const TKeyCollation& collation)
    : FDbfFile(dbfFile), FCollation(collation) {}

TIndexTag::~TIndexTag() = default;

void TIndexTag::OwnHeader(size_t size) {
  // FHeader is taken only after assign, because assign may move the buffer.
  FOwnHeader.assign(size, 0);
  FHeader = FOwnHeader.data();
}

void TIndexTag::ClearHeader() {
  // Zeroes only the owned buffer; a header FHeader points to elsewhere is left as it is.
  std::fill(FOwnHeader.begin(), FOwnHeader.end(), 0);
}

int32_t TIndexTag::RootPage() const {
  return static_cast<int32_t>(GetLE32(FHeader + tagheader::kRoot));
}

void TIndexTag::SetRootPage(int32_t block) {
  PutLE32(FHeader + tagheader::kRoot, static_cast<uint32_t>(block));
}

std::string TIndexTag::Expression() const {
  const auto* text = reinterpret_cast<const char*>(FHeader + tagheader::kExpression);
  // Reads at most kExpressionSize - 1 bytes, so an expression with no zero byte comes back cut
  // short.
  return std::string(text, strnlen(text, tagheader::kExpressionSize - 1));
}

namespace {

bool IsKnownKeyType(char type) {
  return type == 'C' || type == 'N' || type == 'D' || type == 'F';
}

}  // namespace

void TIndexTag::ReadFlags(bool mdx) {
  const uint8_t flags = FHeader[tagheader::kFlags];
  FDescending = (flags & tagheader::kFlagDescending) != 0;
  // The primary flag wins over the unique flag: 2 for primary, 1 for unique, 0 for neither.
  FUniqueMode = (flags & tagheader::kFlagPrimary) ? 2 : (flags & tagheader::kFlagUnique) ? 1 : 0;
  FKeyType = static_cast<char>(FHeader[tagheader::kKeyType]);
  if (!mdx && !IsKnownKeyType(FKeyType))
    FKeyType = platform::GetLE16(FHeader + tagheader::kNumericFlag) == 1 ? 'N' : 'C';
  if (FKeyTypeOfExpression != 0) FKeyType = FKeyTypeOfExpression;
  if (FKeyType == 'C') {
    FKeyKind = TKeyKind::Char;
  } else if (!mdx || (FKeyType == 'D' && KeyLength() == 8)) {
    FKeyKind = TKeyKind::Double;
  } else {
    FKeyKind = TKeyKind::Bcd;
  }
}

// Returns empty when the expression does not compile or agrees with the header. `said` is built
// before ReadFlags applies the override, so the message names the header's type: header 'N' with a
// string expression gives "says numeric ... gives text".
std::string TIndexTag::ReconcileKeyType(bool mdx) {
  if (!EnsureExpression()) return {};
  const TExprResultKind kind = FParser->ResultType();
  const bool textKeys = kind == rkString;
  const bool numberKeys =
      kind == rkInteger || kind == rkLargeInt || kind == rkFloat || kind == rkDateTime;
  const std::string said = FKeyType == 'C' ? "character" : "numeric";
  if (textKeys && FKeyKind != TKeyKind::Char) {
    FKeyTypeOfExpression = 'C';
  } else if (numberKeys && FKeyKind == TKeyKind::Char && KeyLength() == 8 && !mdx) {
    // Only a double fits: a packed decimal needs 12 bytes.
    FKeyTypeOfExpression = 'N';
  } else {
    return {};
  }
  ReadFlags(mdx);
  return fmt::format(
      "its header says {} keys, but its expression \"{}\" gives {}; the keys are "
      "read as {}",
      said, Expression(), textKeys ? "text" : "numbers", textKeys ? "text" : "numbers");
}

bool TIndexTag::KeysAreDates() {
  if (FKeyKind == TKeyKind::Char) return false;
  // Compiles the expression when it has not been compiled yet.
  return FKeyType == 'D' || (EnsureExpression() && FParser->ResultType() == rkDateTime);
}

bool TIndexTag::ByteOrdered() const {
  return FKeyKind == TKeyKind::Char && (FStoredInByteOrder || FCollation.Locale == kByteWiseLocale);
}

bool TIndexTag::OrderReproducible() const {
  // Without the file's collation even keys that look byte-ordered may follow another order.
  return FKeyKind != TKeyKind::Char || FCollation.Maintained;
}

TIndexPage* TIndexTag::Leaf() const {
  TIndexPage* page = FRoot.get();
  if (page == nullptr) return nullptr;
  while (page->Lower() != nullptr) page = page->Lower();
  return page;
}

void TIndexTag::SetGeometry(const TPageGeometry& geometry) {
  FGeometry = geometry;
  if (FRoot) FRoot->SetGeometry(geometry);
}

bool TIndexTag::EnsureExpression() {
  if (!FParser) FParser = std::make_unique<TDbfParser>(FDbfFile);
  // Compiling is tried once: after a failure FError stays non-empty ("no expression" when the
  // exception has no text), so later calls return false until ResetExpression.
  if (!FReady && FError.empty()) {
    try {
      FParser->Compile(Expression());
      FReady = true;
      NoteNumberWidth();
    } catch (const std::exception& error) {
      FError = error.what();
      if (FError.empty()) FError = "no expression";
    }
  }
  return FReady;
}

void TIndexTag::SetParser(std::unique_ptr<TDbfParser> parser) {
  FParser = std::move(parser);
  FReady = true;
  FError.clear();
  NoteNumberWidth();
}

void TIndexTag::ForgetStoredFacts() {
  // FKeyType and FKeyKind keep their values until ReadFlags runs again.
  FKeyTypeOfExpression = 0;
  FStoredInByteOrder = false;
}

void TIndexTag::NoteNumberWidth() {
  FNumberWidth = 0;
  // The width stays 0 unless the expression is a single field the table knows and its result is
  // not a string.
  if (!FParser->IsSingleField() || FDbfFile == nullptr) return;
  const TDbfFieldDef* field = FDbfFile->GetFieldInfo(FParser->ExpressionText());
  if (field != nullptr && FParser->ResultType() != rkString) FNumberWidth = field->Size();
}

void TIndexTag::ResetExpression() {
  // The next EnsureExpression builds a new parser and compiles again.
  FParser.reset();
  FReady = false;
  FError.clear();
}

}  // namespace dbf
