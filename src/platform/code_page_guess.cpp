#include "platform/code_page_guess.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string>

#include "platform/codepage.h"

namespace platform {
namespace {

// A guess is confident when at least this share of the text reads plausibly, the next
// different reading trails by at least kMargin, and the text holds enough to judge.
constexpr double kConfidentShare = 0.9;
constexpr double kMargin = 0.2;
constexpr int kMinHighCharacters = 3;
// Below this share nothing is guessed.
constexpr double kLeastShare = 0.5;

// The characters bytes 0x80-0xFF stand for in one code page.
using THighTable = std::array<UChar32, 128>;

bool IsSingleByte(int codePage) {
  return CodePageAvailable(codePage) && codePage != kCodePageUtf8 && codePage != 932 &&
         codePage != 936 && codePage != 949 && codePage != 950;
}

THighTable HighTable(int codePage) {
  THighTable table{};
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const std::string utf8 = ToUtf8(codePage, std::string(1, static_cast<char>(byte)));
    UChar32 c = 0xFFFD;
    int32_t at = 0;
    if (!utf8.empty()) U8_NEXT(utf8.data(), at, static_cast<int32_t>(utf8.size()), c);
    table[static_cast<size_t>(byte - 0x80)] = c < 0 ? 0xFFFD : c;
  }
  return table;
}

// Valid UTF-8 holding at least one character beyond ASCII.
bool IsUtf8Text(std::string_view text) {
  bool beyondAscii = false;
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t at = 0; at < length;) {
    UChar32 c = 0;
    U8_NEXT(text.data(), at, length, c);
    if (c < 0) return false;
    beyondAscii = beyondAscii || c >= 0x80;
  }
  return beyondAscii;
}

// Bytes between words: ASCII blanks, punctuation and control bytes.
bool SeparatesWords(unsigned char byte) {
  return byte < 0x80 && !((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
                          (byte >= 'a' && byte <= 'z'));
}

// Symbols text holds besides letters: quotes, dashes, units, currencies.
bool IsTextSymbol(UChar32 c) {
  static constexpr UChar32 kSymbols[] = {
      0x00A0, 0x00A2, 0x00A3, 0x00A5, 0x00A7, 0x00A9, 0x00AB, 0x00AE, 0x00B0, 0x00B1, 0x00B2,
      0x00B3, 0x00B7, 0x00B9, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00D7, 0x2013, 0x2014, 0x2018,
      0x2019, 0x201A, 0x201C, 0x201D, 0x201E, 0x2026, 0x20AC, 0x2116, 0x2122};
  return std::find(std::begin(kSymbols), std::end(kSymbols), c) != std::end(kSymbols);
}

struct TWordScore {
  int High = 0;  // characters beyond ASCII
  bool Plausible = true;
};

TWordScore JudgeWord(std::string_view word, const THighTable& table) {
  TWordScore score;
  UScriptCode script = USCRIPT_INVALID_CODE;
  int plainLetters = 0;
  int highLetters = 0;
  bool previousLower = false;
  const auto charAt = [&](size_t i) {
    const auto byte = static_cast<unsigned char>(word[i]);
    return byte < 0x80 ? UChar32(byte) : table[byte - 0x80u];
  };
  for (size_t i = 0; i < word.size(); ++i) {
    const bool high = static_cast<unsigned char>(word[i]) >= 0x80;
    const UChar32 c = charAt(i);
    score.High += high;
    if (!u_isalpha(c)) {
      previousLower = false;
      if (!high) continue;
      // A symbol stands at a word's edge, never between two letters.
      const bool between =
          i > 0 && i + 1 < word.size() && u_isalpha(charAt(i - 1)) && u_isalpha(charAt(i + 1));
      if (!IsTextSymbol(c) || between) score.Plausible = false;
      continue;
    }
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode own = uscript_getScript(c, &status);
    if (own != USCRIPT_COMMON && own != USCRIPT_INHERITED) {
      if (script == USCRIPT_INVALID_CODE) script = own;
      if (own != script) score.Plausible = false;
    }
    if (u_isupper(c) && previousLower) score.Plausible = false;
    previousLower = u_islower(c);
    (high ? highLetters : plainLetters) += 1;
  }
  // Latin words hold accented letters among plain ones; a word of nothing but accented letters
  // is another script read in a Latin code page.
  if (script == USCRIPT_LATIN && highLetters > 2 * plainLetters + 1) score.Plausible = false;
  return score;
}

struct TReading {
  int CodePage = 0;
  THighTable Table{};
  int High = 0;
  int Plausible = 0;
  double Share() const { return High == 0 ? 0 : double(Plausible) / High; }
};

TReading Read(std::string_view text, int codePage) {
  TReading reading;
  reading.CodePage = codePage;
  reading.Table = HighTable(codePage);
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !SeparatesWords(static_cast<unsigned char>(text[i]))) continue;
    if (i > start) {
      const TWordScore word = JudgeWord(text.substr(start, i - start), reading.Table);
      reading.High += word.High;
      if (word.Plausible) reading.Plausible += word.High;
    }
    start = i + 1;
  }
  return reading;
}

// Two readings are alike when they give the same characters for every byte the text holds.
bool ReadAlike(const TReading& a, const TReading& b, const std::array<bool, 128>& present) {
  for (size_t i = 0; i < present.size(); ++i)
    if (present[i] && a.Table[i] != b.Table[i]) return false;
  return true;
}

}  // namespace

TCodePageGuess GuessCodePage(std::string_view text, const std::vector<int>& candidates) {
  std::array<bool, 128> present{};
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80)
      present[static_cast<unsigned char>(c) - 0x80u] = true;
  TCodePageGuess guess;
  if (std::none_of(present.begin(), present.end(), [](bool p) { return p; })) return guess;
  if (IsUtf8Text(text)) return {kCodePageUtf8, true, 1.0};

  std::vector<TReading> readings;
  for (int codePage : candidates)
    if (IsSingleByte(codePage)) readings.push_back(Read(text, codePage));
  const TReading* best = nullptr;
  for (const TReading& reading : readings)
    if (!best || reading.Share() > best->Share()) best = &reading;
  if (!best || best->Share() < kLeastShare) return guess;
  double runnerUp = 0;
  for (const TReading& reading : readings)
    if (!ReadAlike(reading, *best, present)) runnerUp = std::max(runnerUp, reading.Share());
  guess.CodePage = best->CodePage;
  guess.Plausible = best->Share();
  guess.Confident = best->High >= kMinHighCharacters && best->Share() >= kConfidentShare &&
                    best->Share() - runnerUp >= kMargin;
  return guess;
}

}  // namespace platform
