// Conversion between Windows code pages (and UTF-8) through ICU converters, and locale-aware
// comparison through ICU collators. Code pages are Windows numbers (1252, 850, 932, ...);
// converters and collators are opened once per thread and kept.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The Windows number of UTF-8, the form text takes at the edges (JSON, HTML, the window).
constexpr int kCodePageUtf8 = 65001;

// True when a converter for the Windows code page exists (620 and 895 have none).
bool CodePageAvailable(int codePage);
// Every Windows code page CodePageAvailable accepts, ascending.
const std::vector<int>& InstalledCodePages();

// Converts `length` bytes from one code page to another into `dest`, which holds `capacity`
// bytes (it may be `src` itself). Writes whole characters only: a character that does not fit
// is left out with everything after it. Characters the target lacks become its substitute
// ("?"). Returns the number of bytes written. Unknown code pages copy the bytes unchanged.
size_t ConvertCodePage(int fromCodePage, int toCodePage, const char* src, size_t length, char* dest,
                       size_t capacity);

// Converts `text` whole, refusing what the target lacks instead of substituting it: false when
// a character has no byte form in `toCodePage`, with `missing` set to its code point (U+FFFD
// for bytes that are no character of `fromCodePage`). Equal or unknown code pages copy the
// bytes unchanged.
bool ConvertCodePageExact(int fromCodePage, int toCodePage, std::string_view text, std::string& out,
                          char32_t& missing);

std::string ToUtf8(int codePage, std::string_view text);
std::string FromUtf8(int codePage, std::string_view text);
// Appends the UTF-8 form of `text` to `out` without other allocation once `out` has grown.
void AppendUtf8(int codePage, std::string_view text, std::string& out);
// Writes the UTF-8 form of `text` to `out`, which holds at least kUtf8Growth * text.size()
// bytes, and returns the length written.
constexpr size_t kUtf8Growth = 3;
size_t ToUtf8Buf(int codePage, std::string_view text, char* out);
// Converts a long text to UTF-8 piece by piece, each of about `pieceBytes` source bytes, and
// hands every piece to `sink`; no piece splits a character. Memory stays in proportion to a
// piece, not to the text.
void ToUtf8InPieces(int codePage, std::string_view text, size_t pieceBytes,
                    const std::function<void(std::string_view utf8)>& sink);
// The length of the longest start of `text` (in `codePage`) that holds at most `maxBytes`
// bytes and ends between two characters: where a text may be cut into pieces that are
// converted one by one. At least one whole character when the first is longer than
// `maxBytes`; the whole text when it is not longer. Unknown code pages count as single-byte.
size_t CharacterPrefix(int codePage, std::string_view text, size_t maxBytes);

// Comparison flags: NORM_IGNORECASE makes case differences equal.
constexpr uint32_t NORM_IGNORECASE = 1;
constexpr int CSTR_LESS_THAN = 1;
constexpr int CSTR_EQUAL = 2;
constexpr int CSTR_GREATER_THAN = 3;

// Compares two texts held in `codePage` by the collation of the Windows locale id, at tertiary
// strength (case, accents and width count) unless NORM_IGNORECASE is given. Returns
// CSTR_LESS_THAN, CSTR_EQUAL or CSTR_GREATER_THAN, or 0 when the locale has no collation.
int CompareStringA(uint32_t lcid, uint32_t flags, int codePage, std::string_view a,
                   std::string_view b);
// Appends to `out` the collation sort key of `text` (held in `codePage`) under the locale and
// strength CompareStringA would use: two texts compare as their sort keys' bytes do
// (lexicographically, unsigned; a key ends with its only zero byte, so that none is the start of
// another). Appends nothing when the locale has no collation, so that all texts then compare
// equal, as CompareStringA finds them. Many comparisons of a text are cheaper through its sort
// key, computed once, than through a collation each time.
void AppendSortKeyA(uint32_t lcid, uint32_t flags, int codePage, std::string_view text,
                    std::vector<uint8_t>& out);
// A byte-wise stand-in for a locale's collation over the texts of one single-byte code page:
// every byte's weights on the primary, secondary and tertiary levels, as the collator gives
// them for that character alone. The keys AppendKey makes, compared as bytes (the shorter
// first where one is the start of the other), follow the collation wherever a text collates
// as its characters one by one; a contraction or a context among the code page's characters
// may make it otherwise, so a caller that must be exact checks the order it got with the
// collator itself. Much cheaper than AppendSortKeyA: a table look-up per byte and level.
class TCollationTransform {
 public:
  // Not Valid() when the code page is not single-byte, the locale has no collation, or the
  // collation weighs accents from the end of a text.
  TCollationTransform(uint32_t lcid, uint32_t flags, int codePage);
  bool Valid() const { return FValid; }
  // Whether the collation weighs each character of `text` alone (each byte translated by
  // `map`, 256 bytes, when given): no character of it is part of a contraction or context
  // of the collation's, none combines with the one before it, digits are not weighed as
  // numbers and no level past the third counts. Two such texts compare as their keys do: a
  // caller needs no check with the collator for them.
  bool WeighsAlone(std::string_view text, const char* map = nullptr) const;
  // The room WriteKey needs for a text of `length` bytes.
  static constexpr size_t KeyRoom(size_t length) {
    return (length + 1) * 3 * sizeof(TWeights::Bytes);
  }
  // Writes the key of `text` at `out`, which has KeyRoom(text.size()) bytes, and returns the
  // end of what it wrote. Writes nothing when not Valid(). Only the first `levels` levels when
  // fewer than 3; `primaryEnds`, when given, gets where the first level ends after each count
  // of the text's bytes (text.size() + 1 numbers).
  uint8_t* WriteKey(std::string_view text, uint8_t* out, size_t levels = 3,
                    uint16_t* primaryEnds = nullptr) const;
  // How `key` (`length` bytes WriteKey wrote) compares with the key WriteKey would write for
  // `text`, as their bytes do: < 0, 0 or > 0. The text's weights are looked up only as far as
  // the first byte that differs, which most comparisons reach within a few characters. `map`
  // (256 bytes), when given, translates each byte of the text first.
  // `fromChar` bytes of the text may be known to weigh as the key's first `fromAt` bytes do:
  // the comparison goes on from there. A key of fewer `levels` is compared on those only.
  int CompareKey(const uint8_t* key, size_t length, std::string_view text,
                 const char* map = nullptr, size_t fromChar = 0, size_t fromAt = 0,
                 size_t levels = 3) const;

 private:
  // A character's weight bytes on one level: never 0 or 1 (the level separator).
  struct TWeights {
    uint8_t Length = 0;
    uint8_t Bytes[15] = {};
  };
  // Finds FAlone and FInContext: once, on the first WeighsAlone.
  void FindContext() const;
  bool FValid = false;
  uint32_t FLcid = 0;
  uint32_t FFlags = 0;
  int FCodePage = 0;
  // Texts can be weighed alone at all, and the bytes that may be weighed in context.
  mutable std::once_flag FContextFound;
  mutable bool FAlone = false;
  mutable std::array<bool, 256> FInContext{};
  mutable bool FAsciiInContext = false;
  std::vector<TWeights> FLevels[3];  // 256 each
};

// Equal byte for byte but for the case of the ASCII letters a-z.
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);
// Whether CompareStringA finds the texts equal, without collating where it need not; nullopt
// when the locale has no collation.
std::optional<bool> EqualStringA(uint32_t lcid, uint32_t flags, int codePage, std::string_view a,
                                 std::string_view b);

// The character set ICU's detector finds most likely for `text`: its name as ICU gives it
// ("windows-1251", "ISO-8859-2", "KOI8-R"), its confidence (0-100) and the Windows code page
// of that name, or 0 when none matches. Nothing when the detector finds no answer. A guess
// from bytes, to show as a hint: short or plain texts fool it easily.
struct TCharsetGuess {
  std::string Name;
  int Confidence = 0;
  int CodePage = 0;
};
std::optional<TCharsetGuess> DetectCharset(std::string_view text);

// True when the Windows locale id maps to a locale with its own collation data.
bool LocaleInstalled(uint32_t lcid);

}  // namespace platform
