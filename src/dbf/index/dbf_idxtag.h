// One tag of an index file: its header bytes, its key expression (a TDbfParser bound to the
// table, owned, compiled when keys are first needed), the path of page objects from its root
// down (owned), and what its header says about its keys: kind, length, order, uniqueness.
// It builds keys from records and compares them; how character keys collate is the file's
// (TKeyCollation, borrowed). The tag reads and writes no file: the index file does that for
// it. Also here: the byte layout of tag headers and of tag directory entries.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/expr/dbf_parser.h"
#include "dbf/index/dbf_idxpage.h"
#include "platform/byte_order.h"
#include "platform/codepage.h"

namespace dbf {

class TDbfFile;

// Byte-wise collation (no locale).
constexpr uint32_t kByteWiseLocale = 0x0A03;
constexpr int32_t kMaxTags = 47;
constexpr int32_t kMaxKeyLength = 100;
// A numeric .mdx key (packed decimal): 12 bytes, the most a numeric comparison reads.
constexpr int32_t kPackedKeySize = 12;
// Room a key is kept in: the longest key and what a comparison may read past it.
constexpr size_t kKeyBufferSize = kMaxKeyLength + 4;

// Tag header fields (the 512-byte NDX file header and the MDX tag header page share them).
namespace tagheader {
constexpr int kRoot = 0;           // int32 block of the root page
constexpr int kBlockCounter = 4;   // int32: blocks used by the tag; NDX: the next free block
constexpr int kFlags = 8;          // see kFlag*
constexpr int kKeyType = 9;        // 'C', 'N' (others: 'D', 'F')
constexpr int kNdxMarker = 10;     // int16 0x5800 in NDX files
constexpr int kKeyLength = 12;     // int16
constexpr int kMaxEntries = 14;    // int16 entries per page
constexpr int kNumericFlag = 16;   // int16: 1 for NDX numeric keys
constexpr int kEntrySize = 18;     // int16
constexpr int kTwo = 20;           // int16 2
constexpr int kUniqueMarker = 23;  // 0x21 primary, 1 unique
constexpr int kExpression = 24;    // key expression, NUL-terminated
constexpr int kExpressionSize = 220;
constexpr int kOne = 246;  // 1
constexpr uint8_t kFlagDescending = 0x08;
constexpr uint8_t kFlagCharacter = 0x10;
constexpr uint8_t kFlagPrimary = 0x20;
constexpr uint8_t kFlagUnique = 0x40;
}  // namespace tagheader

// Reads and writes one tag directory entry of an MDX header: the header page (int32 at 0),
// the name from byte 4, then the key format, three link bytes, a flag byte and the key type.
// dBASE IV names take 11 bytes, dBASE 7 names 33; the fields after the name move with it.
// Points at the entry it is given, which the caller keeps.
class TTagDirEntry {
 public:
  TTagDirEntry(uint8_t* entry, bool dBase7) : FEntry(entry), FNameSize(dBase7 ? 33 : 11) {}
  // Bytes of the entry the layout reads.
  static int32_t EntryBytes(bool dBase7) { return kNameOffset + (dBase7 ? 33 : 11) + 6; }

  int32_t HeaderPage() const { return static_cast<int32_t>(platform::GetLE32(FEntry)); }
  std::string TagName() const { return std::string(TagNameView()); }
  // The name's bytes in the entry, valid while the directory is.
  std::string_view TagNameView() const;
  uint8_t KeyFormat() const { return FEntry[kNameOffset + FNameSize]; }
  uint8_t KeyTypeChar() const { return FEntry[kNameOffset + FNameSize + 5]; }
  void SetHeaderPage(int32_t block);
  // Cut to the name size less its NUL.
  void SetTagName(const std::string& name);
  void SetKeyFormat(uint8_t value) { FEntry[kNameOffset + FNameSize] = value; }
  void SetLinkBytes();
  void SetFlagByte(uint8_t value) { FEntry[kNameOffset + FNameSize + 4] = value; }
  void SetKeyTypeChar(uint8_t value) { FEntry[kNameOffset + FNameSize + 5] = value; }

 private:
  static constexpr int32_t kNameOffset = 4;
  uint8_t* FEntry;
  int32_t FNameSize;
};

// What all tags of one index file share: how character keys collate, and whether keys may be
// kept at all.
struct TKeyCollation {
  uint32_t Locale = kByteWiseLocale;
  int32_t LocaleCodePage = 0;  // what keys are translated into before the locale compares them
  int32_t TableCodePage = 0;   // the code page of the record bytes
  bool Maintained = true;      // false: the locale problem's answer was not to edit
};

class TIndexTag {
 public:
  TIndexTag(TDbfFile* dbfFile, const TKeyCollation& collation);
  ~TIndexTag();
  TIndexTag(const TIndexTag&) = delete;
  TIndexTag& operator=(const TIndexTag&) = delete;

  // The header: bytes of its own (MDX, `size` zeroed) or borrowed (an NDX file's header).
  void OwnHeader(size_t size);
  void BorrowHeader(uint8_t* bytes) { FHeader = bytes; }
  uint8_t* Header() { return FHeader; }
  const uint8_t* Header() const { return FHeader; }
  void ClearHeader();
  // The header changed and awaits writing (exclusive access writes it on flush).
  bool FHeaderDirty = false;
  // As the directory names them (MDX); the block of the header page, 0 in NDX files.
  std::string FName;
  int32_t FHeaderPage = 0;

  // Facts of the header; RootPage as stored.
  int32_t RootPage() const;
  void SetRootPage(int32_t block);
  std::string Expression() const;
  // 'C', 'N', 'D' or 'F': the header's type byte, or for an NDX file that leaves it blank
  // (as most programs other than dBASE IV do) the key-type word, 0 character and 1 numeric.
  char KeyType() const { return FKeyType; }
  bool IsCharacter() const { return FKeyKind == TKeyKind::Char; }
  // Numeric keys made of dates (Julian day numbers); compiles the expression.
  bool KeysAreDates();
  int32_t KeyLength() const { return FGeometry.KeyLength; }
  const TPageGeometry& Geometry() const { return FGeometry; }
  bool IsDescending() const { return FDescending; }
  // 0 duplicates allowed, 1 unique, 2 primary.
  int32_t UniqueMode() const { return FUniqueMode; }
  // Reads order, uniqueness and key kind from the header (after a read or a change of it).
  void ReadFlags(bool mdx);
  // Takes the key kind from the expression's result where the header's type cannot be right
  // for it (text keys in a tag the header calls numeric, or the reverse where the key length
  // allows it). Returns a sentence saying what was changed; empty when nothing was.
  std::string ReconcileKeyType(bool mdx);
  // Forgets what the keys of a tag that was there before showed (a new tag takes its place).
  void ForgetStoredFacts();
  // Character keys stored in plain byte order, whatever the file's collation: what the tag's
  // own keys showed when it was opened (TIndexFile::DecideKeyOrder). Walks, searches and
  // upkeep then compare bytes.
  bool ByteOrdered() const;
  void SetStoredInByteOrder(bool flag) { FStoredInByteOrder = flag; }
  // The tag's keys follow an order this system can reproduce: changes may keep them.
  bool OrderReproducible() const;

  // The path: the root object (nullptr until the file gives the tag one) and the leaf below.
  TIndexPage* Root() const { return FRoot.get(); }
  TIndexPage* Leaf() const;
  void SetRoot(std::unique_ptr<TIndexPage> root) { FRoot = std::move(root); }
  std::unique_ptr<TIndexPage> ReleaseRoot() { return std::move(FRoot); }
  // Gives the tag and its path the sizes of its entries.
  void SetGeometry(const TPageGeometry& geometry);

  // The expression: compiled on first use. False when it does not compile (ExpressionError
  // says why).
  bool EnsureExpression();
  const std::string& ExpressionError() const { return FError; }
  // A compiled parser for a new tag; its keys can be built from now on.
  void SetParser(std::unique_ptr<TDbfParser> parser);
  // Forgets the compiled expression, so that it is compiled again when next needed.
  void ResetExpression();

  // Keys (dbf_idxkey.cpp). A returned key lives in the tag until its next key is built.
  const uint8_t* ExtractKey(const uint8_t* record);
  const uint8_t* ConvertNumericKey(const uint8_t* value, TExprResultKind kind);
  int32_t CompareKeys(const uint8_t* a, const uint8_t* b) const;
  // Two keys the same: the same bytes for character keys, the same value for numbers (a
  // packed decimal's length byte differs between programs).
  bool SameKey(const uint8_t* a, const uint8_t* b) const;
  // How two character keys compare by the file's collation and by their bytes, without the
  // descending flag: what deciding a tag's order weighs.
  int32_t CompareByCollation(const uint8_t* a, const uint8_t* b) const;
  int32_t CompareBytes(const uint8_t* a, const uint8_t* b) const;
  // Compares a search key, in the collation's code page already, with a stored key.
  int32_t CompareSearchKey(const uint8_t* searchKey, const uint8_t* entryKey) const;
  // A number whose order agrees with CompareKeys (descending aside) wherever two keys'
  // numbers differ; equal numbers say nothing. Sorting many keys compares these first.
  // Byte-wise character keys give their first 8 bytes, NDX doubles their value; other kinds
  // give 0. `skip` leading bytes, which all keys being sorted share, are passed over.
  uint64_t SortPrefix(const uint8_t* key, int32_t skip = 0) const;
  // How many leading bytes keys of this tag may share and still sort by the bytes after
  // them: byte-wise character keys only, never past a NUL; 0 for other kinds.
  int32_t SortableLength() const;
  // Whether character keys compare by a locale's collation (not bytes): where a key's sort key
  // (AppendSortKey) can stand in for it.
  bool CollatesByLocale() const { return FKeyKind == TKeyKind::Char && !ByteOrdered(); }
  const TKeyCollation& Collation() const { return FCollation; }
  // Appends the collation sort key of a character key of a tag that CollatesByLocale: two keys
  // compare as CompareKeys does (the descending flag aside) exactly as their sort keys' bytes
  // do, the shorter first where one is the start of the other. `translate`: the key is in the
  // table's code page (a stored key), else in the collation's already (a search key).
  void AppendSortKey(const uint8_t* key, bool translate, std::vector<uint8_t>& out) const;
  // Translates a key from the table's code page into the collation's; blanks fill the rest.
  void TranslateKey(const uint8_t* source, uint8_t* dest) const;
  // Where both code pages are single-byte, what TranslateKey makes of each byte (256 bytes,
  // made once per pair of code pages); nullptr where a byte alone translates otherwise than in
  // a text. Searches and builds translate many keys through it.
  const char* SingleByteMap() const;
  // Whether SingleByteMap leaves every byte as it is (both code pages the same).
  bool SingleByteMapKeepsBytes() const { return SingleByteMap() != nullptr && FByteMapKeepsBytes; }
  // The collation's byte-wise stand-in over keys of the table's code page: each byte
  // translated through SingleByteMap and weighed by platform::TCollationTransform. Its keys
  // order as CompareKeys does (descending aside) nearly always, not always: who relies on it
  // checks what it found with the collation. nullptr unless the tag CollatesByLocale, both
  // code pages are single-byte and the collation allows one. Made once per collation.
  const platform::TCollationTransform* StandIn() const;
  // Writes the stand-in key of stored `key` (the table's code page) at `out` (room:
  // TCollationTransform::KeyRoom of the key length) and returns its end. Needs StandIn(). The
  // text is weighed without its trailing blanks: a shorter key that orders the same wherever
  // the blank weighs least, as it does in nearly every collation.
  uint8_t* WriteStandInKey(const uint8_t* key, uint8_t* out) const;
  // The search key for a key built from a record: translated into the collation's code page
  // when the tag collates by a locale; `key` itself otherwise.
  const uint8_t* CollationKey(const uint8_t* key);
  // What a key violation shows of a key: its text, or the number it stands for.
  std::string KeyDisplayText(const uint8_t* key) const;

 private:
  // How keys compare: character keys by the collation, numbers as packed decimals (MDX) or
  // doubles (NDX, and 8-byte date keys).
  enum class TKeyKind : uint8_t { Char, Bcd, Double };
  int32_t CompareRaw(const uint8_t* a, const uint8_t* b, bool translateA) const;
  int32_t CompareLocale(const uint8_t* a, const uint8_t* b, bool translateA) const;
  // The width of the field a numeric key is made of (0: an expression), which the length
  // byte of its packed decimal names.
  void NoteNumberWidth();

  TDbfFile* FDbfFile;
  const TKeyCollation& FCollation;
  std::vector<uint8_t> FOwnHeader;
  uint8_t* FHeader = nullptr;
  std::unique_ptr<TDbfParser> FParser;
  // The expression can build keys; FError the cause when it does not compile.
  bool FReady = false;
  std::string FError;
  std::unique_ptr<TIndexPage> FRoot;
  TPageGeometry FGeometry;
  TKeyKind FKeyKind = TKeyKind::Char;
  char FKeyType = 'C';
  // The key type the expression's result gave where the header's could not be right; 0 none.
  char FKeyTypeOfExpression = 0;
  int32_t FNumberWidth = 0;
  bool FStoredInByteOrder = false;
  bool FDescending = false;
  int32_t FUniqueMode = 0;
  std::array<uint8_t, kKeyBufferSize> FKeyBuffer{};
  std::array<uint8_t, kKeyBufferSize> FTranslated{};
  // SingleByteMap's table, for the code pages it was made for; FByteMapUsable false: none.
  mutable std::array<char, 256> FByteMap{};
  mutable int32_t FByteMapFrom = -1;
  mutable int32_t FByteMapTo = -1;
  mutable bool FByteMapUsable = false;
  mutable bool FByteMapKeepsBytes = false;
  // StandIn's transform and the collation it was made for (FStandInMade false: not yet).
  mutable std::unique_ptr<platform::TCollationTransform> FStandIn;
  mutable uint32_t FStandInLocale = 0;
  mutable int32_t FStandInCodePage = -1;
  mutable bool FStandInMade = false;
  // A numeric key is 12 (packed) or 8 (double) bytes; the zeros behind it are what a tag
  // whose damaged header claims a longer key copies instead of the object's other fields.
  std::array<uint8_t, kKeyBufferSize> FNumericKey{};
  std::array<uint8_t, kKeyBufferSize> FDoubleKey{};
};

// One search key and how it compares with the stored keys of its tag: by the collation each
// time, or, once MakeQuick() said yes, through its stand-in key (TIndexTag::StandIn), made
// once: a table look-up a character where the collation converts and weighs both keys each
// time. A quick comparison may differ from the collation's for a few keys, so a quick search
// checks its answer with CompareExactly. Borrows the tag and the key bytes.
class TSearchKey {
 public:
  // `key`: a search key of the tag, in the collation's code page.
  TSearchKey(const TIndexTag& tag, const uint8_t* key) : FTag(tag), FKey(key) {}
  // Makes the stand-in key; false (and exact comparisons) when the tag has no stand-in.
  bool MakeQuick();
  bool Quick() const { return FQuick; }
  // As TIndexTag::CompareSearchKey, through the stand-in key when Quick().
  int32_t Compare(const uint8_t* entryKey) const {
    if (!FQuick) return FTag.CompareSearchKey(FKey, entryKey);
    // Where the stored key's bytes are the search key's, so are their first weights.
    const size_t same = FSameBytes ? SharedPrefix(FKey, entryKey, FKeyLength) : 0;
    const std::string_view text(reinterpret_cast<const char*>(entryKey), FKeyLength);
    int r = FTransform->CompareKey(FStandIn.data(), FStandInLength, text, FMap, same,
                                   FPrimaryEnd[same], FLevels);
    // Keys alike on the first level are told apart by the levels made only now.
    if (r == 0 && FLevels < 3) {
      WriteStandIn(3);
      r = FTransform->CompareKey(FStandIn.data(), FStandInLength, text, FMap, same,
                                 FPrimaryEnd[same]);
    }
    return FTag.IsDescending() ? -r : r;
  }
  int32_t CompareExactly(const uint8_t* entryKey) const {
    return FTag.CompareSearchKey(FKey, entryKey);
  }
  // As CompareExactly, through the stand-in where it is known to agree with the collation:
  // the collation weighs every character of both keys alone.
  int32_t CompareConfirmed(const uint8_t* entryKey) const {
    const std::string_view text(reinterpret_cast<const char*>(entryKey), FKeyLength);
    if (FQuick && FWeighsAlone && FTransform->WeighsAlone(text, FMap)) return Compare(entryKey);
    return CompareExactly(entryKey);
  }
  const uint8_t* Bytes() const { return FKey; }

 private:
  // How many bytes `a` and `b` (`length` each) share from their start.
  static size_t SharedPrefix(const uint8_t* a, const uint8_t* b, size_t length);
  // Writes the stand-in key's first `levels` levels (the later ones few comparisons reach),
  // and where its first level ends after each byte of the key into `primaryEnds` when given.
  void WriteStandIn(size_t levels, uint16_t* primaryEnds = nullptr) const;

  const TIndexTag& FTag;
  const uint8_t* FKey;
  bool FQuick = false;
  // Quick, and the collation weighs each character of the search key alone.
  bool FWeighsAlone = false;
  // Quick: the stand-in, the translation of stored keys' bytes, and the stand-in key.
  const platform::TCollationTransform* FTransform = nullptr;
  const char* FMap = nullptr;
  size_t FKeyLength = 0;
  // The stand-in key, of its first FLevels levels.
  mutable size_t FStandInLength = 0;
  mutable size_t FLevels = 0;
  mutable std::array<uint8_t, platform::TCollationTransform::KeyRoom(kMaxKeyLength)> FStandIn;
  // Stored keys need no translation (FMap nullptr), and where the stand-in's first level
  // ends after each count of the key's bytes.
  bool FSameBytes = false;
  std::array<uint16_t, kMaxKeyLength + 1> FPrimaryEnd;
};

// The text a key violation and the key listing show of character key bytes: up to the first
// NUL, cut to the key length, without trailing blanks and control characters.
std::string KeyText(const uint8_t* key, int32_t keyLength);

// Packed-decimal key bytes (12) back to the number they stand for.
double BcdKeyToDouble(const uint8_t* key);

}  // namespace dbf
