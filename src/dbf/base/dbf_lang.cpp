/*
 * Maps the one-byte language id of a table header to a code page, a locale and a driver-name
 * suffix, and maps those back to a byte. `kListed` names the known bytes, and `BuildTable` spreads
 * them over a 256-entry array at compile time. Each lookup works on that constant table: `Search`
 * scans it by code page and locale or suffix, `LangIdForNewTable` picks the lowest fitting byte,
 * and the name functions build or parse dBASE 7 driver names such as "DB850US0". No state is kept
 * between calls.
 */
#include "dbf/base/dbf_lang.h"

#include <array>
#include <cstring>

#include "platform/exceptions.h"
#include "platform/format.h"

namespace dbf {
namespace {

// Packs three letters with the first in the lowest byte; the array bound counts the terminating
// null, so [4] means three letters. Suffix("US0") packs 'U' | 'S' << 8 | '0' << 16.
constexpr uint32_t Suffix(const char (&text)[4]) {
  return uint32_t(uint8_t(text[0])) | (uint32_t(uint8_t(text[1])) << 8) |
         (uint32_t(uint8_t(text[2])) << 16);
}
// Two-letter form: the third byte stays 0, which is where `LanguageDriverNameOf` stops copying
// letters.
constexpr uint32_t Suffix(const char (&text)[3]) {
  return uint32_t(uint8_t(text[0])) | (uint32_t(uint8_t(text[1])) << 8);
}

// One known language byte and its code page, locale and packed suffix (or a marker from the
// header).
struct Listed {
  uint8_t langId;
  int32_t codePage;
  uint32_t locale;
  uint32_t suffix;
};

// Bytes 0x00 and 0x05-0x5D are dBASE-style drivers, 0x01-0x04 and 0x5E-0xFF FoxPro-style.
constexpr bool IsFoxStyle(int langId) {
  return (langId >= 0x01 && langId <= 0x04) || langId >= 0x5E;
}

// Ids missing here keep code page 0, locale 0 and suffix 0. Entries with suffix 0, such as 0x9B
// and 0x9C, have a code page but no name, so `LangIdForNewTable` never picks them.
constexpr Listed kListed[] = {
    {0x00, 0, 0x10000, kLangNoName},
    {0x01, 437, 0x0409, Suffix("US0")},
    {0x02, 850, 0x0809, Suffix("UK0")},
    {0x03, 1252, 0x0809, Suffix("UK0")},
    {0x04, 10000, 0x0809, Suffix("UK0")},
    {0x08, 865, 0x0406, Suffix("DA0")},
    {0x09, 437, 0x0413, Suffix("NL0")},
    {0x0A, 850, 0x0413, Suffix("NL0")},
    {0x0B, 437, 0x040B, Suffix("FI0")},
    {0x0C, 850, 0x040B, Suffix("FI0")},
    {0x0D, 437, 0x040C, Suffix("FR0")},
    {0x0E, 850, 0x040C, Suffix("FR0")},
    {0x0F, 437, 0x0407, Suffix("DE0")},
    {0x10, 850, 0x0407, Suffix("DE0")},
    {0x11, 437, 0x0410, Suffix("IT0")},
    {0x12, 850, 0x0410, Suffix("IT1")},
    {0x13, 932, 0x0411, Suffix("JP0")},
    {0x14, 850, 0x040A, Suffix("ES0")},
    {0x15, 437, 0x041D, Suffix("SV0")},
    {0x16, 850, 0x041D, Suffix("SV1")},
    {0x17, 865, 0x0414, Suffix("NO0")},
    {0x18, 437, 0x040A, Suffix("ES1")},
    {0x19, 437, 0x0809, Suffix("UK0")},
    {0x1A, 850, 0x0809, Suffix("UK0")},
    {0x1B, 437, 0x0409, Suffix("US0")},
    {0x1C, 863, 0x0C0C, Suffix("CF1")},
    {0x1D, 850, 0x0C0C, Suffix("CF1")},
    {0x1F, 852, 0x0405, Suffix("CZ0")},
    {0x20, 867, 0x0405, Suffix("CZ0")},
    {0x22, 852, 0x040E, Suffix("HDC")},
    {0x23, 852, 0x0415, Suffix("PO0")},
    {0x24, 860, 0x0416, Suffix("PT0")},
    {0x25, 850, 0x0416, Suffix("PT0")},
    {0x26, 866, 0x0419, Suffix("RU0")},
    {0x37, 850, 0x0409, Suffix("US0")},
    {0x4D, 936, 0x0804, Suffix("CN0")},
    {0x4E, 949, 0x0412, Suffix("KO0")},
    {0x4F, 950, 0x0404, Suffix("TW0")},
    {0x50, 874, 0x041E, Suffix("TH0")},
    {0x56, 932, 0x0411, Suffix("JP1")},
    {0x57, 1252, 0x0000, Suffix("US0")},
    {0x58, 1252, 0x0809, Suffix("WE0")},
    {0x59, 1252, 0x040A, Suffix("ES0")},
    {0x5E, 437, 0x0407, Suffix("DE")},
    {0x5F, 437, 0x0414, Suffix("NO")},
    {0x60, 850, 0x0414, Suffix("NO")},
    {0x61, 1252, 0x0407, Suffix("DE")},
    {0x62, 1252, 0x0414, Suffix("NO")},
    {0x64, 852, 0x0405, Suffix("CZ0")},
    {0x65, 866, 0x0419, Suffix("RU0")},
    {0x66, 865, 0x0414, Suffix("NO")},
    {0x67, 861, 0x040F, Suffix("IC0")},
    {0x68, 895, 0x0405, Suffix("CZ0")},
    {0x69, 620, 0x0415, Suffix("PO1")},
    {0x6A, 737, 0x0408, Suffix("GR0")},
    {0x6B, 857, 0x041F, Suffix("TR0")},
    {0x78, 950, 0x0C04, Suffix("CH0")},
    {0x79, 949, 0x0412, Suffix("KO0")},
    {0x7A, 936, 0x21004, Suffix("CS0")},
    {0x7B, 932, 0x0411, Suffix("JP0")},
    {0x7C, 874, 0x041E, Suffix("TH0")},
    {0x7D, 1255, 0x040D, Suffix("REW")},
    {0x7E, 1256, 0x0401, Suffix("AR0")},
    {0x85, 862, 0x040D, Suffix("REW")},
    {0x86, 437, 0x0408, Suffix("GR0")},
    {0x87, 852, 0x041B, Suffix("SL0")},
    {0x88, 857, 0x041F, Suffix("TR0")},
    {0x8E, 868, 0x0402, kLangWholeName},
    {0x96, 10007, 0x0419, Suffix("RU0")},
    {0x97, 10029, 0x0405, Suffix("CZ0")},
    {0x98, 10006, 0x0408, Suffix("GR0")},
    {0x9B, 1250, 0x0405, 0},
    {0x9C, 850, 0x0405, 0},
    {0xC8, 1250, 0x0405, Suffix("CZ0")},
    {0xC9, 1251, 0x0419, Suffix("RU0")},
    {0xCA, 1254, 0x041F, Suffix("TR0")},
    {0xCB, 1253, 0x0408, Suffix("GR0")},
};

constexpr std::array<TLangDriver, 256> BuildTable() {
  std::array<TLangDriver, 256> table{};
  // Every byte first gets an empty driver, whose style comes from its range alone.
  for (int id = 0; id < 256; ++id) table[id] = TLangDriver{0, 0, 0, IsFoxStyle(id)};
  // Listed entries then overwrite their slots; a repeated id would keep the later entry.
  for (const Listed& entry : kListed)
    table[entry.langId] =
        TLangDriver{entry.codePage, entry.locale, entry.suffix, IsFoxStyle(entry.langId)};
  return table;
}

constexpr std::array<TLangDriver, 256> kDrivers = BuildTable();

enum class KeyColumn { Locale, Suffix };

// The last matching dBASE-style byte wins unless FoxPro style is asked for and matched.
uint8_t Search(int32_t codePage, uint32_t key, KeyColumn column, bool fox) {
  // Scanning upward leaves the highest matching id of each style. For cp 437 and locale 0x0407,
  // 0x0F is the dBASE match and 0x5E the FoxPro match. The call returns 0x0F, or 0x5E when `fox`
  // is set.
  int dbaseId = 0, foxId = 0;
  for (int id = 0; id < 256; ++id) {
    const TLangDriver& driver = kDrivers[id];
    // A code page of 0 matches every entry, which is how `LangIdFromCodePage` falls back to the
    // locale alone.
    if (codePage != 0 && codePage != driver.CodePage) continue;
    if ((column == KeyColumn::Locale ? driver.Locale : driver.Suffix) != key) continue;
    (driver.FoxStyle ? foxId : dbaseId) = id;
  }
  if (dbaseId != 0 && (!fox || foxId == 0)) return static_cast<uint8_t>(dbaseId);
  return static_cast<uint8_t>(foxId);
}

// `substr` clamps at the end, so a text shorter than the prefix just compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Digits only: the number; anything else (or nothing): 0.
int32_t Number(std::string_view digits) {
  // Callers pass at most three characters, so the value stays below 1000.
  if (digits.empty()) return 0;
  int32_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Packs the same way as `Suffix`: "DE" gives 'D' | 'E' << 8, equal to Suffix("DE"). Letters past
// the third are dropped.
uint32_t PackSuffix(std::string_view text) {
  uint32_t packed = 0;
  for (size_t i = 0; i < text.size() && i < 3; ++i) packed |= uint32_t(uint8_t(text[i])) << (8 * i);
  return packed;
}

}  // namespace

// Any byte is a valid index; unlisted bytes give an entry with code page 0.
const TLangDriver& LangDriver(uint8_t langId) {
  return kDrivers[langId];
}

uint8_t LangIdFromCodePage(int32_t cp, uint32_t locale, bool fox) {
  // Entries whose locale lies above 16 bits (0x00 and 0x7A) can never equal this masked key.
  const uint32_t key = locale & 0xFFFFu;
  const uint8_t id = Search(cp, key, KeyColumn::Locale, fox);
  // If no byte of `cp` has the locale, the search is repeated with any code page.
  return id != 0 ? id : Search(0, key, KeyColumn::Locale, fox);
}

uint8_t LangIdForNewTable(int32_t cp, uint32_t locale, bool fox) {
  if (cp == 0) return 0;
  // The lowest byte of `cp` in the style `foxStyle` that has a name and that `accept` takes.
  const auto lowest = [cp](bool foxStyle, auto accept) {
    // The scan starts at 1, so byte 0 (no name) is never chosen.
    for (int id = 1; id < 256; ++id) {
      const TLangDriver& driver = kDrivers[id];
      const bool named = driver.Suffix != 0 && driver.Suffix != kLangNoName;
      if (driver.CodePage == cp && driver.FoxStyle == foxStyle && named && accept(driver))
        return static_cast<uint8_t>(id);
    }
    return uint8_t(0);
  };
  const auto any = [](const TLangDriver&) { return true; };
  // For cp 1252 the FoxPro bytes are 0x03, 0x61 and 0x62, so this gives 0x03.
  const uint8_t foxByte = lowest(true, any);
  if (fox) return foxByte;
  const uint32_t key = locale & 0xFFFFu;
  // For cp 1252 and locale 0x0407, no dBASE byte has that locale (0x57, 0x58 and 0x59 have 0,
  // 0x0809 and 0x040A). The next step then picks 0x57, whose locale is 0.
  uint8_t id = lowest(false, [key](const TLangDriver& driver) { return driver.Locale == key; });
  if (id == 0)
    id = lowest(false, [](const TLangDriver& driver) {
      return driver.Locale == 0 || driver.Locale == 0x0409;
    });
  if (id == 0) id = lowest(false, any);
  // When no dBASE byte of `cp` has a name, the FoxPro byte is the answer, and it may be 0 too.
  return id != 0 ? id : foxByte;
}

std::string LanguageDriverNameOf(int32_t cp, uint8_t langId) {
  const TLangDriver& driver = kDrivers[langId];
  // Byte 0 and every other entry carrying this marker give an empty name.
  if (driver.Suffix == kLangNoName) return std::string();
  if (driver.Suffix == kLangWholeName) return "BGDB868";
  std::string name = "DB";
  // The code page comes from `cp`, not from the byte. cp 850 with byte 0x0A gives "DB850NL0", and
  // cp 1252 with 0x61 gives "DBWINDE".
  name += cp == 1252 ? std::string("WIN") : std::to_string(cp);
  for (int i = 0; i < 3; ++i) {
    const char c = static_cast<char>(driver.Suffix >> (8 * i));
    if (c == '\0') break;
    name += c;
  }
  return name;
}

std::string LanguageDriverName(int32_t cp, uint32_t locale) {
  return LanguageDriverNameOf(cp, LangIdFromCodePage(cp, locale, false));
}

int32_t CodePageFromLanguageName(const uint8_t* name, size_t length) {
  // Stops at the first zero byte within `length`, because the header pads the name with zeros; a
  // null pointer reads as an empty name.
  const size_t used = name == nullptr ? 0 : strnlen(reinterpret_cast<const char*>(name), length);
  const std::string_view text(reinterpret_cast<const char*>(name), used);
  if (StartsWith(text, "DB")) {
    const std::string_view rest = text.substr(2);
    if (StartsWith(rest, "WIN")) return 1252;
    if (StartsWith(rest, "HEBREW")) return 1255;
    // The first three characters must all be digits; a fourth digit is appended. "DB1250CZ0" gives
    // 125, then 1250, while "DB850US0" stops at 'U' with 850.
    int32_t cp = Number(rest.substr(0, 3));
    if (rest.size() > 3 && rest[3] >= '0' && rest[3] <= '9') cp = cp * 10 + (rest[3] - '0');
    return cp;
  }
  if (StartsWith(text, "FOX")) {
    // FoxPro names carry the code page at characters 5 to 7, after a two-letter key, so "FOXDE437"
    // gives 437.
    const std::string_view part = text.size() > 5 ? text.substr(5, 3) : std::string_view();
    return part == "WIN" ? 1252 : Number(part);
  }
  return 0;
}

uint8_t LangIdFromName(std::string_view name) {
  const bool fox = StartsWith(name, "FOX");
  // Clamps at the end so that a short name gives an empty part rather than throwing out_of_range.
  auto part = [&](size_t from, size_t count) {
    return name.size() > from ? name.substr(from, count) : std::string_view();
  };
  // A dBASE name keeps its code page at 2 to 4 and its suffix from 5 ("DB850US0"), a FoxPro name
  // its key at 3 to 4 and its code page from 5.
  const std::string_view key = fox ? part(3, 2) : part(5, 3);
  const std::string_view cpText = fox ? part(5, 3) : part(2, 3);
  int32_t cp;
  if (cpText == "WIN") {
    cp = 1252;
  } else if (cpText == "REW") {
    cp = 1255;
  } else {
    int64_t value = 0;
    if (!platform::TryStrToInt64(cpText, value) || value < INT32_MIN || value > INT32_MAX)
      throw platform::EConvertError("'" + std::string(cpText) + "' is not a valid integer value");
    cp = static_cast<int32_t>(value);
  }
  // "DBWINDE" searches cp 1252 for suffix "DE". The only match, 0x61, is FoxPro-style, so it is
  // returned even without `fox`.
  return Search(cp, PackSuffix(key), KeyColumn::Suffix, fox);
}

}  // namespace dbf
