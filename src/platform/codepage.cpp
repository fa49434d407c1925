#include "platform/codepage.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/ucsdet.h>
#include <unicode/uloc.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "platform/word_scan.h"

namespace platform {
namespace {

struct CodePageName {
  int codePage;
  const char* icuName;
};

// Windows code pages and the ICU converter that matches each. No naming pattern fits all:
// the cp9xx and ibm-125x aliases open other, older tables. 620 (Mazovia), 867 and 895
// (Kamenicky) and 868 have no matching converter and count as not installed.
constexpr CodePageName kCodePageNames[] = {
    {437, "ibm-437"},
    {720, "ibm-720"},
    {737, "ibm-737"},
    {775, "ibm-775"},
    {850, "ibm-850"},
    {852, "ibm-852"},
    {855, "ibm-855"},
    {857, "ibm-857"},
    {858, "ibm-858"},
    {860, "ibm-860"},
    {861, "ibm-861"},
    {862, "ibm-862"},
    {863, "ibm-863"},
    {864, "ibm-864"},
    {865, "ibm-865"},
    {866, "ibm-866"},
    {869, "ibm-869"},
    {874, "windows-874"},
    {932, "windows-932"},
    {936, "windows-936"},
    {949, "windows-949"},
    {950, "windows-950"},
    {1250, "windows-1250"},
    {1251, "windows-1251"},
    {1252, "windows-1252"},
    {1253, "windows-1253"},
    {1254, "windows-1254"},
    {1255, "windows-1255"},
    {1256, "windows-1256"},
    {1257, "windows-1257"},
    {1258, "windows-1258"},
    {10000, "macintosh"},
    {10006, "x-mac-greek"},
    {10007, "x-mac-cyrillic"},
    {10029, "x-mac-centraleurroman"},
    {kCodePageUtf8, "UTF-8"},
};

const char* IcuName(int codePage) {
  for (const auto& entry : kCodePageNames)
    if (entry.codePage == codePage) return entry.icuName;
  return nullptr;
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
struct CollatorCloser {
  void operator()(UCollator* c) const { ucol_close(c); }
};

// A converter per code page and thread, plus the byte tables of single-byte code pages.
struct CodePageState {
  std::unique_ptr<UConverter, ConverterCloser> converter;
  bool singleByte = false;
  std::array<UChar, 256> toUnicode{};             // single-byte code pages only
  std::array<std::array<char, 4>, 256> toUtf8{};  // [0] holds the length
  bool asciiAsIs = false;  // bytes below 0x80 are the ASCII characters (as UTF-8 is)
};

// Whether the converter reads every byte below 0x80 as that ASCII character.
bool ReadsAsciiAsIs(CodePageState& state) {
  if (state.singleByte) {
    for (int byte = 0; byte < 0x80; ++byte)
      if (state.toUnicode[byte] != byte) return false;
    return true;
  }
  char in[0x80];
  UChar out[0x100];
  for (int byte = 0; byte < 0x80; ++byte) in[byte] = static_cast<char>(byte);
  UErrorCode status = U_ZERO_ERROR;
  ucnv_reset(state.converter.get());
  const int32_t n = ucnv_toUChars(state.converter.get(), out, 0x100, in, 0x80, &status);
  ucnv_reset(state.converter.get());
  if (U_FAILURE(status) || n != 0x80) return false;
  for (int byte = 0; byte < 0x80; ++byte)
    if (out[byte] != byte) return false;
  return true;
}

// The control codes 0x00-0x1F and 0x7F stand for themselves in every code page, as Windows
// maps them; ICU's IBM tables of the DOS code pages swap 0x1A, 0x1C and 0x7F.
bool IsControl(uint32_t code) {
  return code < 0x20 || code == 0x7F;
}

void BuildSingleByteTables(CodePageState& state) {
  for (int byte = 0; byte < 256; ++byte) {
    const char in = static_cast<char>(byte);
    UChar out[2] = {0xFFFD, 0};
    UErrorCode status = U_ZERO_ERROR;
    ucnv_reset(state.converter.get());
    const int32_t n = ucnv_toUChars(state.converter.get(), out, 2, &in, 1, &status);
    UChar unit = (U_SUCCESS(status) && n == 1) ? out[0] : UChar(0xFFFD);
    if (IsControl(static_cast<uint32_t>(byte))) unit = static_cast<UChar>(byte);
    state.toUnicode[byte] = unit;
    auto& utf8 = state.toUtf8[byte];
    if (unit < 0x80) {
      utf8 = {1, static_cast<char>(unit)};
    } else if (unit < 0x800) {
      utf8 = {2, static_cast<char>(0xC0 | (unit >> 6)), static_cast<char>(0x80 | (unit & 0x3F))};
    } else {
      utf8 = {3, static_cast<char>(0xE0 | (unit >> 12)),
              static_cast<char>(0x80 | ((unit >> 6) & 0x3F)),
              static_cast<char>(0x80 | (unit & 0x3F))};
    }
  }
  ucnv_reset(state.converter.get());
}

CodePageState* State(int codePage) {
  thread_local std::map<int, std::unique_ptr<CodePageState>> states;
  // Callers convert many texts of one code page in a row.
  thread_local int lastCodePage = -1;
  thread_local CodePageState* lastState = nullptr;
  if (codePage == lastCodePage) return lastState;
  auto it = states.find(codePage);
  if (it != states.end()) {
    lastCodePage = codePage;
    lastState = it->second.get();
    return lastState;
  }
  std::unique_ptr<CodePageState> state;
  if (const char* name = IcuName(codePage)) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name, &status);
    if (U_SUCCESS(status) && converter != nullptr) {
      state = std::make_unique<CodePageState>();
      state->converter.reset(converter);
      // Windows puts '?' for what a code page lacks; ICU would put its SUB control byte.
      ucnv_setSubstChars(converter, "?", 1, &status);
      state->singleByte = ucnv_getMaxCharSize(converter) == 1;
      if (state->singleByte) BuildSingleByteTables(*state);
      state->asciiAsIs = ReadsAsciiAsIs(*state);
    } else if (converter != nullptr) {
      ucnv_close(converter);
    }
  }
  CodePageState* result = state.get();
  states.emplace(codePage, std::move(state));
  return result;
}

// The UTF-16 form of `text`, in a buffer reused by the thread.
std::u16string_view ToUnicode(CodePageState& state, const char* text, size_t length,
                              std::u16string& buffer) {
  buffer.resize(length * 2 + 2);
  if (state.singleByte) {
    for (size_t i = 0; i < length; ++i) buffer[i] = state.toUnicode[static_cast<uint8_t>(text[i])];
    return std::u16string_view(buffer.data(), length);
  }
  UErrorCode status = U_ZERO_ERROR;
  ucnv_reset(state.converter.get());
  const int32_t n = ucnv_toUChars(state.converter.get(), reinterpret_cast<UChar*>(buffer.data()),
                                  static_cast<int32_t>(buffer.size()), text,
                                  static_cast<int32_t>(length), &status);
  if (U_FAILURE(status)) return {};
  return std::u16string_view(buffer.data(), static_cast<size_t>(n));
}

}  // namespace

bool CodePageAvailable(int codePage) {
  return State(codePage) != nullptr;
}

const std::vector<int>& InstalledCodePages() {
  static const std::vector<int> pages = [] {
    std::vector<int> result;
    for (const auto& entry : kCodePageNames)
      if (CodePageAvailable(entry.codePage)) result.push_back(entry.codePage);
    std::sort(result.begin(), result.end());
    return result;
  }();
  return pages;
}

size_t ConvertCodePage(int fromCodePage, int toCodePage, const char* src, size_t length, char* dest,
                       size_t capacity) {
  // One code page needs no lookup (State keeps only the last one it was asked for).
  CodePageState* from = fromCodePage == toCodePage ? nullptr : State(fromCodePage);
  CodePageState* to = from == nullptr ? nullptr : State(toCodePage);
  if (from == nullptr || to == nullptr) {
    const size_t n = std::min(length, capacity);
    if (dest != src) std::memmove(dest, src, n);
    return n;
  }
  thread_local std::u16string unicode;
  const std::u16string_view wide = ToUnicode(*from, src, length, unicode);

  thread_local std::string bytes;
  thread_local std::vector<int32_t> offsets;
  bytes.resize(wide.size() * 4 + 4);
  offsets.resize(bytes.size());
  UConverter* converter = to->converter.get();
  ucnv_reset(converter);
  char* target = bytes.data();
  const UChar* source = reinterpret_cast<const UChar*>(wide.data());
  UErrorCode status = U_ZERO_ERROR;
  ucnv_fromUnicode(converter, &target, bytes.data() + bytes.size(), &source, source + wide.size(),
                   offsets.data(), true, &status);
  if (U_FAILURE(status)) return 0;
  const size_t total = static_cast<size_t>(target - bytes.data());
  if (to->singleByte) {
    for (size_t i = 0; i < total; ++i) {
      if (offsets[i] < 0) continue;
      const UChar unit = wide[static_cast<size_t>(offsets[i])];
      if (IsControl(unit)) bytes[i] = static_cast<char>(unit);
    }
  }
  // Cut only between characters: a byte that belongs to the same source unit as the byte
  // before it continues a character.
  size_t cut = std::min(total, capacity);
  while (cut > 0 && cut < total && offsets[cut] == offsets[cut - 1]) --cut;
  std::memcpy(dest, bytes.data(), cut);
  return cut;
}

bool ConvertCodePageExact(int fromCodePage, int toCodePage, std::string_view text, std::string& out,
                          char32_t& missing) {
  CodePageState* from = State(fromCodePage);
  CodePageState* to = State(toCodePage);
  if (fromCodePage == toCodePage || from == nullptr || to == nullptr) {
    out.assign(text);
    return true;
  }
  // Converted a piece at a time, so that a long text (a memo) needs no more than its result
  // besides the pieces; the converters carry a character split between two pieces.
  constexpr size_t kPieceUnits = 1 << 15;
  thread_local std::u16string wide;
  thread_local std::string bytes;
  UConverter* converter = to->converter.get();
  wide.resize(kPieceUnits);
  bytes.resize(kPieceUnits * static_cast<size_t>(ucnv_getMaxCharSize(converter)) + 8);
  out.clear();
  out.reserve(text.size() + 4);
  // Stop at the first character the target lacks instead of writing its substitute.
  UConverterFromUCallback oldAction = nullptr;
  const void* oldContext = nullptr;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, &oldAction, &oldContext,
                        &status);
  ucnv_reset(converter);
  if (!from->singleByte) ucnv_reset(from->converter.get());
  auto* const first = reinterpret_cast<UChar*>(wide.data());
  const char* source = text.data();
  const char* const end = source + text.size();
  bool converted = true, more = true;
  while (more && converted) {
    UChar* units = first;
    if (from->singleByte) {
      const size_t count = std::min<size_t>(kPieceUnits, static_cast<size_t>(end - source));
      for (size_t i = 0; i < count; ++i)
        *units++ = from->toUnicode[static_cast<uint8_t>(*source++)];
      more = source != end;
    } else {
      UErrorCode toStatus = U_ZERO_ERROR;
      ucnv_toUnicode(from->converter.get(), &units, first + kPieceUnits, &source, end, nullptr,
                     true, &toStatus);
      more = toStatus == U_BUFFER_OVERFLOW_ERROR;
      if (U_FAILURE(toStatus) && !more) break;
    }
    const UChar* unit = first;
    char* target = bytes.data();
    UErrorCode fromStatus = U_ZERO_ERROR;
    ucnv_fromUnicode(converter, &target, bytes.data() + bytes.size(), &unit, units, nullptr, !more,
                     &fromStatus);
    converted = U_SUCCESS(fromStatus);
    out.append(bytes.data(), static_cast<size_t>(target - bytes.data()));
  }
  if (!converted) {
    UChar bad[4] = {};
    int8_t badLength = 4;
    UErrorCode ignored = U_ZERO_ERROR;
    ucnv_getInvalidUChars(converter, bad, &badLength, &ignored);
    const bool pair = badLength == 2 && U16_IS_LEAD(bad[0]) && U16_IS_TRAIL(bad[1]);
    missing = pair ? U16_GET_SUPPLEMENTARY(bad[0], bad[1]) : char32_t(bad[0]);
  }
  UErrorCode restored = U_ZERO_ERROR;
  ucnv_setFromUCallBack(converter, oldAction, oldContext, nullptr, nullptr, &restored);
  ucnv_reset(converter);
  if (!converted) out.clear();
  return converted;
}

size_t ToUtf8Buf(int codePage, std::string_view text, char* out) {
  CodePageState* state = State(codePage);
  if (state == nullptr) {
    state = State(1252);
  }
  char* const start = out;
  if (state->singleByte) {
    // Every code page here keeps ASCII as it is, eight bytes at a time where it can; a high
    // byte comes from the table (at most three bytes: a single-byte page lies in the basic
    // plane), and the words copied ahead fit in the room three bytes a byte leave.
    out = CopyEscaped(
        text, out, [](uint64_t word) { return word & kHighBits; },
        [](char c) { return static_cast<uint8_t>(c) >= 0x80; },
        [state](char c, char*& dest) {
          const auto& utf8 = state->toUtf8[static_cast<uint8_t>(c)];
          std::memcpy(dest, utf8.data() + 1, 3);
          dest += utf8[0];
        });
    return static_cast<size_t>(out - start);
  }
  // A byte makes at most one UTF-16 unit, and a unit at most three UTF-8 bytes (a surrogate
  // pair, two units, makes four).
  thread_local std::u16string unicode;
  const std::u16string_view wide = ToUnicode(*state, text.data(), text.size(), unicode);
  int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out, static_cast<int32_t>(text.size() * kUtf8Growth), &written,
                     reinterpret_cast<const UChar*>(wide.data()), static_cast<int32_t>(wide.size()),
                     0xFFFD, nullptr, &status);
  return U_SUCCESS(status) ? static_cast<size_t>(written) : 0;
}

void AppendUtf8(int codePage, std::string_view text, std::string& out) {
  const size_t start = out.size();
  out.resize(start + text.size() * kUtf8Growth);
  out.resize(start + ToUtf8Buf(codePage, text, out.data() + start));
}

void ToUtf8InPieces(int codePage, std::string_view text, size_t pieceBytes,
                    const std::function<void(std::string_view utf8)>& sink) {
  CodePageState* state = State(codePage);
  if (state == nullptr) state = State(1252);
  pieceBytes = std::max<size_t>(pieceBytes, 2);  // room for a surrogate pair after a carry
  std::string utf8;
  if (state->singleByte) {
    for (size_t at = 0; at < text.size(); at += pieceBytes) {
      const std::string_view piece = text.substr(at, pieceBytes);
      utf8.resize(piece.size() * kUtf8Growth);
      utf8.resize(ToUtf8Buf(codePage, piece, utf8.data()));
      sink(utf8);
    }
    return;
  }
  // The converter keeps a character whose bytes straddle two rounds; a high surrogate left at
  // the end of a round waits for its partner.
  UConverter* converter = state->converter.get();
  ucnv_reset(converter);
  std::u16string wide(pieceBytes + 1, u'\0');
  auto* const first = reinterpret_cast<UChar*>(wide.data());
  const char* source = text.data();
  const char* const end = source + text.size();
  size_t carried = 0;
  UErrorCode status = U_ZERO_ERROR;
  do {
    UChar* target = first + carried;
    status = U_ZERO_ERROR;
    ucnv_toUnicode(converter, &target, first + wide.size(), &source, end, nullptr, true, &status);
    if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) return;
    auto units = static_cast<size_t>(target - first);
    carried = status == U_BUFFER_OVERFLOW_ERROR && units > 0 && U16_IS_LEAD(first[units - 1]);
    units -= carried;
    utf8.resize(units * kUtf8Growth + 1);
    int32_t written = 0;
    UErrorCode utf8Status = U_ZERO_ERROR;
    u_strToUTF8WithSub(utf8.data(), static_cast<int32_t>(utf8.size()), &written, first,
                       static_cast<int32_t>(units), 0xFFFD, nullptr, &utf8Status);
    if (U_FAILURE(utf8Status)) return;
    utf8.resize(static_cast<size_t>(written));
    sink(utf8);
    if (carried) first[0] = first[units];
  } while (status == U_BUFFER_OVERFLOW_ERROR);
}

size_t CharacterPrefix(int codePage, std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text.size();
  CodePageState* state = State(codePage);
  if (state == nullptr || state->singleByte) return std::max<size_t>(maxBytes, 1);
  // The character holding byte maxBytes lies wholly inside the window; every UTF-16 unit
  // carries the offset of the character it came from.
  UConverter* converter = state->converter.get();
  const size_t window =
      std::min(text.size(), maxBytes + static_cast<size_t>(ucnv_getMaxCharSize(converter)));
  thread_local std::u16string units;
  thread_local std::vector<int32_t> offsets;
  units.resize(window * 2 + 2);
  offsets.assign(units.size(), -1);
  auto* const first = reinterpret_cast<UChar*>(units.data());
  UChar* target = first;
  const char* source = text.data();
  UErrorCode status = U_ZERO_ERROR;
  ucnv_reset(converter);
  ucnv_toUnicode(converter, &target, first + units.size(), &source, text.data() + window,
                 offsets.data(), window == text.size(), &status);
  ucnv_reset(converter);
  if (U_FAILURE(status)) return maxBytes;
  const auto produced = static_cast<size_t>(target - first);
  size_t cut = 0, next = window;
  for (size_t i = 0; i < produced; ++i) {
    if (offsets[i] < 0) continue;
    const auto start = static_cast<size_t>(offsets[i]);
    if (start > maxBytes) break;
    cut = start;
  }
  if (cut > 0) return cut;
  for (size_t i = 0; i < produced; ++i)
    if (offsets[i] > 0) {
      next = static_cast<size_t>(offsets[i]);
      break;
    }
  return next;
}

std::string ToUtf8(int codePage, std::string_view text) {
  std::string out;
  AppendUtf8(codePage, text, out);
  return out;
}

std::string FromUtf8(int codePage, std::string_view text) {
  std::string out(text.size() * 2 + 4, '\0');
  const size_t n =
      ConvertCodePage(kCodePageUtf8, codePage, text.data(), text.size(), out.data(), out.size());
  out.resize(n);
  return out;
}

namespace {

// A locale's collator at one strength; `rootOrder` when the locale tailors nothing, so that
// printable ASCII characters keep the root order: each its own primary weight but for the two
// cases of a letter, and no contractions among them.
struct TCollatorEntry {
  std::unique_ptr<UCollator, CollatorCloser> collator;
  bool rootOrder = false;
};

using CollatorMap = std::map<std::pair<uint32_t, uint32_t>, TCollatorEntry>;

// The collator of the locale `lcid` with the strength `flags` asks for; none when the locale
// has no collation.
TCollatorEntry OpenCollator(uint32_t lcid, uint32_t flags) {
  TCollatorEntry entry;
  char locale[ULOC_FULLNAME_CAPACITY];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = uloc_getLocaleForLCID(lcid, locale, sizeof locale, &status);
  if (U_FAILURE(status) || length <= 0) return entry;
  UCollator* opened = ucol_open(locale, &status);
  if (U_FAILURE(status) || opened == nullptr) {
    if (opened != nullptr) ucol_close(opened);
    return entry;
  }
  ucol_setStrength(opened, (flags & NORM_IGNORECASE) ? UCOL_SECONDARY : UCOL_TERTIARY);
  entry.collator.reset(opened);
  int32_t rulesLength = 0;
  ucol_getRules(opened, &rulesLength);
  entry.rootOrder = rulesLength == 0;
  return entry;
}

// Opened once per locale and strength; filters and key searches compare many texts with one
// collator in a row.
const TCollatorEntry& CollatorFor(uint32_t lcid, uint32_t flags) {
  using Key = std::pair<uint32_t, uint32_t>;
  thread_local CollatorMap collators;
  thread_local Key lastKey{0xFFFFFFFFu, 0xFFFFFFFFu};
  thread_local const TCollatorEntry* last = nullptr;
  if (last == nullptr || lastKey != Key{lcid, flags}) {
    auto it = collators.find({lcid, flags});
    if (it == collators.end())
      it = collators.emplace(Key{lcid, flags}, OpenCollator(lcid, flags)).first;
    last = &it->second;
    lastKey = Key{lcid, flags};
  }
  return *last;
}

bool IsPrintableAsciiText(std::string_view text) {
  for (const char c : text)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

bool IsAsciiText(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  for (; end - p >= 8; p += 8)
    if (!IsAscii(LoadWord(p))) return false;
  for (; p < end; ++p)
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  return true;
}

int CompareResult(UCollationResult result) {
  return result == UCOL_LESS    ? CSTR_LESS_THAN
         : result == UCOL_EQUAL ? CSTR_EQUAL
                                : CSTR_GREATER_THAN;
}

}  // namespace

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

namespace {

// Two texts of `codePage` (1252 when it is not installed) in the collator's order.
int Collate(UCollator* collator, int codePage, std::string_view a, std::string_view b) {
  CodePageState* state = State(codePage);
  if (state == nullptr) state = State(1252);
  // ASCII is UTF-8 as it stands: such texts need no conversion.
  if (state->asciiAsIs && IsAsciiText(a) && IsAsciiText(b)) {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        ucol_strcollUTF8(collator, a.data(), static_cast<int32_t>(a.size()), b.data(),
                         static_cast<int32_t>(b.size()), &status);
    if (U_SUCCESS(status)) return CompareResult(result);
  }
  thread_local std::u16string left, right;
  const std::u16string_view wideA = ToUnicode(*state, a.data(), a.size(), left);
  const std::u16string_view wideB = ToUnicode(*state, b.data(), b.size(), right);
  return CompareResult(ucol_strcoll(
      collator, reinterpret_cast<const UChar*>(wideA.data()), static_cast<int32_t>(wideA.size()),
      reinterpret_cast<const UChar*>(wideB.data()), static_cast<int32_t>(wideB.size())));
}

}  // namespace

int CompareStringA(uint32_t lcid, uint32_t flags, int codePage, std::string_view a,
                   std::string_view b) {
  UCollator* collator = CollatorFor(lcid, flags).collator.get();
  return collator == nullptr ? 0 : Collate(collator, codePage, a, b);
}

void AppendSortKeyA(uint32_t lcid, uint32_t flags, int codePage, std::string_view text,
                    std::vector<uint8_t>& out) {
  UCollator* collator = CollatorFor(lcid, flags).collator.get();
  if (collator == nullptr) return;
  CodePageState* state = State(codePage);
  if (state == nullptr) state = State(1252);
  thread_local std::u16string buffer;
  const std::u16string_view wide = ToUnicode(*state, text.data(), text.size(), buffer);
  const size_t at = out.size();
  // Most keys take a few bytes per character on each level; a longer one is asked again.
  auto room = static_cast<int32_t>(wide.size() * 4 + 16);
  for (;;) {
    out.resize(at + static_cast<size_t>(room));
    const int32_t needed =
        ucol_getSortKey(collator, reinterpret_cast<const UChar*>(wide.data()),
                        static_cast<int32_t>(wide.size()), out.data() + at, room);
    if (needed <= room) {
      out.resize(at + static_cast<size_t>(std::max(needed, 0)));
      return;
    }
    room = needed;
  }
}

namespace {

// The bytes of the code page whose characters the collation may weigh otherwise than alone:
// every character after the first of a contraction or context made of the code page's
// characters only. False when it may weigh any text so: a character that combines with the
// one before it, digits weighed as numbers, or levels past the third.
bool FindContextBytes(const UCollator* collator, const CodePageState& state,
                      std::array<bool, 256>& inContext) {
  inContext.fill(false);
  UErrorCode status = U_ZERO_ERROR;
  if (ucol_getStrength(collator) > UCOL_TERTIARY ||
      ucol_getAttribute(collator, UCOL_NUMERIC_COLLATION, &status) != UCOL_OFF || U_FAILURE(status))
    return false;
  std::unique_ptr<USet, void (*)(USet*)> characters(uset_openEmpty(), uset_close);
  for (const UChar c : state.toUnicode) {
    if (u_getIntPropertyValue(c, UCHAR_LEAD_CANONICAL_COMBINING_CLASS) != 0) return false;
    uset_add(characters.get(), c);
  }
  std::unique_ptr<USet, void (*)(USet*)> contractions(uset_openEmpty(), uset_close);
  ucol_getContractionsAndExpansions(collator, contractions.get(), nullptr, true, &status);
  if (U_FAILURE(status)) return false;
  const int32_t items = uset_getItemCount(contractions.get());
  for (int32_t i = 0; i < items; ++i) {
    UChar32 start = 0, end = 0;
    UChar text[64];
    status = U_ZERO_ERROR;
    const int32_t length =
        uset_getItem(contractions.get(), i, &start, &end, text, std::size(text), &status);
    if (U_FAILURE(status)) return false;
    // Only strings are expected; a single character of the code page would weigh in context
    // on its own.
    if (length == 0) {
      for (size_t byte = 0; byte < 256; ++byte)
        if (state.toUnicode[byte] >= start && state.toUnicode[byte] <= end) inContext[byte] = true;
      continue;
    }
    if (!uset_containsAllCodePoints(characters.get(), text, length)) continue;
    for (int32_t k = 1; k < length; ++k)
      for (size_t byte = 0; byte < 256; ++byte)
        if (state.toUnicode[byte] == text[k]) inContext[byte] = true;
  }
  return true;
}

}  // namespace

TCollationTransform::TCollationTransform(uint32_t lcid, uint32_t flags, int codePage) {
  UCollator* collator = CollatorFor(lcid, flags).collator.get();
  CodePageState* state = State(codePage);
  if (collator == nullptr || state == nullptr || !state->singleByte) return;
  UErrorCode status = U_ZERO_ERROR;
  if (ucol_getAttribute(collator, UCOL_FRENCH_COLLATION, &status) == UCOL_ON || U_FAILURE(status))
    return;
  for (auto& level : FLevels) level.resize(256);
  for (int byte = 0; byte < 256; ++byte) {
    const UChar character = state->toUnicode[static_cast<size_t>(byte)];
    uint8_t key[64];
    const int32_t length = ucol_getSortKey(collator, &character, 1, key, sizeof key);
    if (length <= 0 || length > static_cast<int32_t>(sizeof key)) return;
    // The key: the levels' bytes, each level ended by 1, the whole by 0.
    size_t level = 0;
    for (int32_t i = 0; i < length && key[i] != 0; ++i) {
      if (key[i] == 1) {
        if (++level >= 3) break;
        continue;
      }
      TWeights& weights = FLevels[level][static_cast<size_t>(byte)];
      if (weights.Length >= sizeof weights.Bytes) return;
      weights.Bytes[weights.Length++] = key[i];
    }
  }
  FValid = true;
  FLcid = lcid;
  FFlags = flags;
  FCodePage = codePage;
}

void TCollationTransform::FindContext() const {
  // Asking the collation for its contractions takes milliseconds: once per process for each
  // collation and code page, and only for a transform that is asked.
  using Key = std::tuple<uint32_t, uint32_t, int>;
  struct TContext {
    bool Alone = false;
    std::array<bool, 256> InContext{};
  };
  static std::mutex mutex;
  static std::map<Key, TContext> found;
  const Key key{FLcid, FFlags, FCodePage};
  std::unique_lock<std::mutex> lock(mutex);
  auto it = found.find(key);
  if (it == found.end()) {
    lock.unlock();
    TContext context;
    UCollator* collator = CollatorFor(FLcid, FFlags).collator.get();
    CodePageState* state = State(FCodePage);
    if (collator != nullptr && state != nullptr)
      context.Alone = FindContextBytes(collator, *state, context.InContext);
    lock.lock();
    it = found.emplace(key, context).first;
  }
  FAlone = it->second.Alone;
  FInContext = it->second.InContext;
  FAsciiInContext =
      std::find(FInContext.begin(), FInContext.begin() + 0x80, true) != FInContext.begin() + 0x80;
}

bool TCollationTransform::WeighsAlone(std::string_view text, const char* map) const {
  if (!FValid) return false;
  std::call_once(FContextFound, [this] { FindContext(); });
  if (!FAlone) return false;
  const char* p = text.data();
  const char* const end = p + text.size();
  // Where no ASCII character takes part in a context, ASCII runs need no look-up.
  if (map == nullptr && !FAsciiInContext)
    while (end - p >= 8 && IsAscii(LoadWord(p))) p += 8;
  for (; p < end; ++p) {
    const auto byte = static_cast<uint8_t>(map != nullptr ? map[static_cast<uint8_t>(*p)] : *p);
    if (FInContext[byte]) return false;
  }
  return true;
}

uint8_t* TCollationTransform::WriteKey(std::string_view text, uint8_t* out, size_t levels,
                                       uint16_t* primaryEnds) const {
  if (!FValid) return out;
  // Each character's weights are copied whole and the end moved on by their length; KeyRoom
  // leaves room for the longest after the last.
  const uint8_t* const start = out;
  for (size_t level = 0; level < std::min<size_t>(levels, 3); ++level) {
    if (level > 0) *out++ = 1;
    const TWeights* weights = FLevels[level].data();
    if (level == 0 && primaryEnds != nullptr) *primaryEnds++ = 0;
    for (const char c : text) {
      const TWeights& w = weights[static_cast<uint8_t>(c)];
      std::memcpy(out, w.Bytes, sizeof w.Bytes);
      out += w.Length;
      if (level == 0 && primaryEnds != nullptr) *primaryEnds++ = static_cast<uint16_t>(out - start);
    }
  }
  return out;
}

int TCollationTransform::CompareKey(const uint8_t* key, size_t length, std::string_view text,
                                    const char* map, size_t fromChar, size_t fromAt,
                                    size_t levels) const {
  size_t at = std::min(fromAt, length);
  for (size_t level = 0; level < std::min<size_t>(levels, 3); ++level) {
    if (level > 0) {
      // The key ended where the text's goes on; a key byte above the separator ends the
      // text's level first.
      if (at == length) return -1;
      if (key[at] != 1) return key[at] < 1 ? -1 : 1;
      ++at;
    }
    const TWeights* weights = FLevels[level].data();
    for (const char c : level == 0 ? text.substr(std::min(fromChar, text.size())) : text) {
      const auto byte = static_cast<uint8_t>(map != nullptr ? map[static_cast<uint8_t>(c)] : c);
      const TWeights& w = weights[byte];
      for (uint8_t i = 0; i < w.Length; ++i, ++at) {
        if (at == length) return -1;
        if (key[at] != w.Bytes[i]) return key[at] < w.Bytes[i] ? -1 : 1;
      }
    }
  }
  return at == length ? 0 : 1;
}

std::optional<bool> EqualStringA(uint32_t lcid, uint32_t flags, int codePage, std::string_view a,
                                 std::string_view b) {
  const TCollatorEntry& entry = CollatorFor(lcid, flags);
  if (!entry.collator) return std::nullopt;
  // In the root order two printable ASCII texts are equal exactly when their bytes are, or
  // (case ignored) their bytes but for the case of letters.
  CodePageState* state = State(codePage);
  if (state == nullptr) state = State(1252);
  if (entry.rootOrder && state->asciiAsIs && IsPrintableAsciiText(a) && IsPrintableAsciiText(b))
    return (flags & NORM_IGNORECASE) ? EqualIgnoringAsciiCase(a, b) : a == b;
  return Collate(entry.collator.get(), codePage, a, b) == CSTR_EQUAL;
}

std::optional<TCharsetGuess> DetectCharset(std::string_view text) {
  struct DetectorCloser {
    void operator()(UCharsetDetector* d) const { ucsdet_close(d); }
  };
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCharsetDetector, DetectorCloser> detector(ucsdet_open(&status));
  if (U_FAILURE(status)) return std::nullopt;
  ucsdet_setText(detector.get(), text.data(), static_cast<int32_t>(text.size()), &status);
  const UCharsetMatch* match = ucsdet_detect(detector.get(), &status);
  if (U_FAILURE(status) || match == nullptr) return std::nullopt;
  TCharsetGuess guess;
  const char* name = ucsdet_getName(match, &status);
  guess.Confidence = ucsdet_getConfidence(match, &status);
  if (U_FAILURE(status) || name == nullptr) return std::nullopt;
  guess.Name = name;
  // The detector's names of the code pages a table can hold.
  static constexpr CodePageName kDetectedNames[] = {
      {1250, "windows-1250"}, {1251, "windows-1251"}, {1252, "windows-1252"},
      {1253, "windows-1253"}, {1254, "windows-1254"}, {1255, "windows-1255"},
      {1256, "windows-1256"}, {1252, "ISO-8859-1"},   {1250, "ISO-8859-2"},
      {1253, "ISO-8859-7"},   {1254, "ISO-8859-9"},   {932, "Shift_JIS"},
      {936, "GB18030"},       {949, "EUC-KR"},        {950, "Big5"},
      {65001, "UTF-8"},
  };
  for (const auto& entry : kDetectedNames)
    if (guess.Name == entry.icuName) guess.CodePage = entry.codePage;
  return guess;
}

bool LocaleInstalled(uint32_t lcid) {
  char locale[ULOC_FULLNAME_CAPACITY];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = uloc_getLocaleForLCID(lcid, locale, sizeof locale, &status);
  return U_SUCCESS(status) && length > 0;
}

}  // namespace platform
