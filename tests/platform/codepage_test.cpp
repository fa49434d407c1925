#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace platform;

TEST(CodePage, InstalledPagesExcludeThoseWithoutAConverter) {
  for (int cp : {437, 850, 852, 866, 932, 936, 949, 950, 1250, 1251, 1252, 1255, 10000})
    EXPECT_TRUE(CodePageAvailable(cp)) << cp;
  for (int cp : {0, 620, 895, 12345}) EXPECT_FALSE(CodePageAvailable(cp)) << cp;
  const auto& pages = InstalledCodePages();
  EXPECT_NE(std::find(pages.begin(), pages.end(), 1252), pages.end());
  EXPECT_EQ(std::find(pages.begin(), pages.end(), 620), pages.end());
}

TEST(CodePage, ConvertsBetweenPagesAndUtf8) {
  struct Case {
    int cp;
    std::string bytes, utf8;
  } const kCases[] = {
      {1252,
       "Stra\xDF"
       "e \xE4\xF6\xFC \x80",
       "Straße äöü €"},
      {850,
       "Stra\xE1"
       "e \x84\x94\x81",
       "Straße äöü"},
      {437, "\x8E\x99\x9A", "ÄÖÜ"},
      {866, "\x8C\xAE\xE1\xAA\xA2\xA0", "Москва"},
      {1251, "\xCC\xEE\xF1\xEA\xE2\xE0", "Москва"},
      {932, "\x93\xFA\x96\x7B", "日本"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ToUtf8(c.cp, c.bytes), c.utf8) << c.cp;
    EXPECT_EQ(FromUtf8(c.cp, c.utf8), c.bytes) << c.cp;
  }
  EXPECT_EQ(FromUtf8(1252, "日"), "?");  // what the page lacks becomes its substitute
}

// DOS code pages keep their control bytes as the same code points (ICU's own IBM tables
// would turn 0x7F into U+001A and 0x1A into U+001C).
TEST(CodePage, ControlBytesStandForThemselves) {
  const std::string controls("\x1A\x1A a\x7F\x1C\x01\x00z", 9);
  for (const int cp : {437, 850, 852, 866, 1252, 1251}) {
    SCOPED_TRACE(cp);
    EXPECT_EQ(ToUtf8(cp, controls), controls);
    EXPECT_EQ(FromUtf8(cp, controls), controls);
    std::string text = controls;
    EXPECT_EQ(ConvertCodePage(cp, cp == 1252 ? 850 : 1252, text.data(), text.size(), text.data(),
                              text.size()),
              text.size());
    EXPECT_EQ(text, controls);
  }
}

TEST(CodePage, ConvertsInPlaceAndNeverSplitsACharacter) {
  std::string text = "\x84\x94\x81 \xE1";  // äöü ß in 850
  EXPECT_EQ(ConvertCodePage(850, 1252, text.data(), text.size(), text.data(), text.size()), 5u);
  EXPECT_EQ(text, "\xE4\xF6\xFC \xDF");

  // "A日本" is 1 + 2 + 2 bytes in Shift-JIS; with room for 4 the last kanji is left out whole.
  const std::string utf8 = "A\xE6\x97\xA5\xE6\x9C\xAC";
  char out[8] = {};
  EXPECT_EQ(ConvertCodePage(65001, 932, utf8.data(), utf8.size(), out, 4), 3u);
  EXPECT_EQ(std::string(out, 3), "A\x93\xFA");
  EXPECT_EQ(ConvertCodePage(1252, 65001, "A\xE4", 2, out, 2), 1u);
  EXPECT_EQ(ConvertCodePage(65001, 65001, utf8.data(), utf8.size(), out, 8), 7u);
}

TEST(CodePage, HighBytesConvertAtEveryOffset) {
  // ASCII goes over eight bytes at a time up to the next high byte: one at each offset, with
  // a second in the same word or the next.
  for (size_t at = 0; at < 20; ++at) {
    std::string text(20, 'a');
    text[at] = '\xE4';
    text[(at + 3) % 20] = '\xFC';
    std::string expected;
    for (const char c : text)
      expected += c == '\xE4' ? "\xC3\xA4" : c == '\xFC' ? "\xC3\xBC" : std::string(1, c);
    EXPECT_EQ(ToUtf8(1252, text), expected) << at;
  }
}

TEST(CodePage, ExactConversionRefusesWhatThePageLacksAndNamesIt) {
  struct Case {
    int from, to;
    std::string text;
    bool converts;
    std::string bytes;  // when it converts
    char32_t missing;   // when it does not
  } const kCases[] = {
      {kCodePageUtf8, 1252,
       "Stra\xC3\x9F"
       "e \xE2\x82\xAC",
       true,
       "Stra\xDF"
       "e \x80",
       0},
      {kCodePageUtf8, 1252, "ab\xE4\xB8\xAD\xE6\x96\x87", false, "", 0x4E2D},  // 中文
      {kCodePageUtf8, 850, "\xE2\x82\xAC", false, "", 0x20AC},                 // no euro in 850
      {kCodePageUtf8, 1252, "\xF0\x9F\x98\x80", false, "", 0x1F600},           // a surrogate pair
      {kCodePageUtf8, 932, "A\xE6\x97\xA5", true, "A\x93\xFA", 0},
      {1252, 850, "\x81", false, "", 0x81},  // 1252 leaves it a control character
      {1252, 850, "\xE4", true, "\x84", 0},
      {850, 850, "\x81\x1A", true, "\x81\x1A", 0},
  };
  for (const Case& c : kCases) {
    std::string out = "old";
    char32_t missing = 0;
    EXPECT_EQ(ConvertCodePageExact(c.from, c.to, c.text, out, missing), c.converts) << c.text;
    if (c.converts) {
      EXPECT_EQ(out, c.bytes) << c.text;
    } else {
      EXPECT_EQ(uint32_t(missing), uint32_t(c.missing)) << c.text;
    }
  }
  // The substituting conversion of the same converter is unchanged afterwards.
  EXPECT_EQ(FromUtf8(1252, "\xE4\xB8\xAD"), "?");
}

TEST(CodePage, ComparesByLocaleWithOptionalCaseFolding) {
  struct Case {
    const char *a, *b;
    uint32_t flags;
    int expected;
  } const kCases[] = {
      {"apple", "Banana", 0, CSTR_LESS_THAN},  // a locale puts a before B
      {"abc", "ABC", 0, CSTR_LESS_THAN},       // lower case first at full strength
      {"abc", "ABC", NORM_IGNORECASE, CSTR_EQUAL},
      {"\xE4", "a", NORM_IGNORECASE, CSTR_GREATER_THAN},  // accents still count
      {"M\xFCller", "Mueller", 0, CSTR_GREATER_THAN},
      {"same", "same", 0, CSTR_EQUAL},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(CompareStringA(0x0407, c.flags, 1252, c.a, c.b), c.expected) << c.a << " " << c.b;
  EXPECT_EQ(CompareStringA(0x7FFF, 0, 1252, "a", "b"), 0);
  EXPECT_TRUE(LocaleInstalled(0x0407));
  EXPECT_FALSE(LocaleInstalled(0x7FFF));
}

// The equality test skips collation where it can; it must agree with a full comparison
// everywhere, in locales that keep the root order for ASCII and in those that tailor it
// (Danish "aa", Hungarian "cs", the German phone book).
TEST(CodePage, EqualityAgreesWithTheFullComparison) {
  std::mt19937 random(7);
  const std::string alphabet = "aAbBcCsSzZ ._-09'\"~\x7F\x01\xE4\xC4";
  std::vector<std::pair<std::string, std::string>> pairs = {
      {"aa", "\xE5"},  {"cs", "CS"},         {"Ccs", "cscs"},      {"a\x01", "a"}, {"ae", "\xE4"},
      {"abc ", "abc"}, {"Berlin", "BERLIN"}, {"Berlin", "Berlin"}, {"", ""}};
  for (int i = 0; i < 3000; ++i) {
    std::string a;
    for (size_t n = random() % 5; n > 0; --n) a += alphabet[random() % alphabet.size()];
    std::string b = a;
    // Mostly near-copies: a letter's case flipped, a character changed or added.
    if (!b.empty() && random() % 3 == 0) b[random() % b.size()] ^= 0x20;
    if (random() % 3 == 0) b += alphabet[random() % alphabet.size()];
    if (!b.empty() && random() % 4 == 0)
      b[random() % b.size()] = alphabet[random() % alphabet.size()];
    pairs.emplace_back(a, b);
  }
  for (const uint32_t lcid : {0x0409u, 0x0407u, 0x10407u, 0x0406u, 0x040Eu})
    for (const uint32_t flags : {0u, uint32_t(NORM_IGNORECASE)})
      for (const auto& [a, b] : pairs) {
        const std::optional<bool> equal = EqualStringA(lcid, flags, 1252, a, b);
        ASSERT_TRUE(equal.has_value());
        EXPECT_EQ(*equal, CompareStringA(lcid, flags, 1252, a, b) == CSTR_EQUAL)
            << std::hex << lcid << " " << flags << " '" << a << "' '" << b << "'";
      }
  EXPECT_FALSE(EqualStringA(0x7FFF, 0, 1252, "a", "a").has_value());
}

// A key compared with a text weighs the text only as far as the first difference; it must
// order every pair as the two written keys' bytes do (the shorter first where one is the
// start of the other).
TEST(CodePage, CollationKeysCompareWithATextAsTheirWrittenKeysDo) {
  std::mt19937 random(11);
  const std::string alphabet = "aAbBcCsSzZ ._-09\x7F\x01\xE4\xC4\xDF\xE9";
  std::vector<std::string> texts = {"",
                                    "a",
                                    "A",
                                    "aa",
                                    "ab",
                                    "a ",
                                    "ss",
                                    "\xDF",
                                    "Stra\xDF"
                                    "e"};
  for (int i = 0; i < 400; ++i) {
    std::string text;
    for (size_t n = random() % 6; n > 0; --n) text += alphabet[random() % alphabet.size()];
    texts.push_back(text);
  }
  const auto keyOf = [](const TCollationTransform& transform, const std::string& text) {
    std::vector<uint8_t> key(TCollationTransform::KeyRoom(text.size()));
    key.resize(static_cast<size_t>(transform.WriteKey(text, key.data()) - key.data()));
    return key;
  };
  for (const uint32_t lcid : {0x0409u, 0x0407u, 0x040Eu}) {
    const TCollationTransform transform(lcid, 0, 1252);
    ASSERT_TRUE(transform.Valid()) << std::hex << lcid;
    for (size_t i = 0; i < texts.size(); ++i) {
      const std::vector<uint8_t> a = keyOf(transform, texts[i]);
      for (size_t j = i % 7; j < texts.size(); j += 7) {
        const std::vector<uint8_t> b = keyOf(transform, texts[j]);
        const int bytes = a < b ? -1 : b < a ? 1 : 0;
        const int compared = transform.CompareKey(a.data(), a.size(), texts[j]);
        EXPECT_EQ((compared > 0) - (compared < 0), bytes)
            << std::hex << lcid << " '" << texts[i] << "' '" << texts[j] << "'";
      }
    }
  }
}

TEST(CodePage, TextsWhoseCharactersTheCollationWeighsAloneCompareAsTheirKeysDo) {
  // Texts of any bytes of the code page, heavy in letters that expand (ß, æ, œ, ä) or weigh
  // little (blanks, hyphens, tabs, control bytes): every pair of texts said to be weighed
  // alone compares as the collator compares them. Where contractions of the code page's
  // letters exist, a text with them is not, and a pair its characters one by one would put
  // the other way shows why.
  struct Case {
    uint32_t lcid;
    int codePage;
    const char* inContext;  // a text not weighed alone ("" none)
    const char* before;     // a text the collator puts before `after`, the keys after it
    const char* after;
  } const kCases[] = {
      {0x0409, 1252, "l\xB7l", nullptr, nullptr},  // English: the Catalan "l·" of the root
      {0x0407, 1252, "L\xB7", nullptr, nullptr},   // German
      {0x0409, 437, "l\xFAl", nullptr, nullptr},   // English under DOS 437 (0xFA: ·)
      {0x0406, 1252, "a", "z", "aa"},              // Danish: "aa" is "å", after z
      {0x0405, 1250, "h", "hz", "ch"},             // Czech: "ch" after h
      {0x040E, 1250, "s", "cz", "cs"},             // Hungarian: "cs" after c
      {0x042A, 1258, "a", nullptr, nullptr},       // Vietnamese: combining tone marks
  };
  const auto keyOf = [](const TCollationTransform& transform, const std::string& text) {
    std::vector<uint8_t> key(TCollationTransform::KeyRoom(text.size()));
    key.resize(static_cast<size_t>(transform.WriteKey(text, key.data()) - key.data()));
    return key;
  };
  const auto order = [&](const TCollationTransform& transform, const std::string& a,
                         const std::string& b) {
    const std::vector<uint8_t> x = keyOf(transform, a), y = keyOf(transform, b);
    return x < y ? -1 : y < x ? 1 : 0;
  };
  std::mt19937 random(13);
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.lcid) + " " + std::to_string(c.codePage));
    const TCollationTransform transform(c.lcid, 0, c.codePage);
    ASSERT_TRUE(transform.Valid());
    EXPECT_FALSE(transform.WeighsAlone(c.inContext));
    if (c.before != nullptr) {
      EXPECT_EQ(CompareStringA(c.lcid, 0, c.codePage, c.before, c.after), CSTR_LESS_THAN);
      EXPECT_GT(order(transform, c.before, c.after), 0);
    }
    const std::string letters = "aAsSeEoOlL\xDF\xE6\xC6\x9C\x8C\xE4\xC4 -'0\x01\t";
    std::vector<std::string> texts;
    for (int i = 0; i < 4000; ++i) {
      std::string text;
      for (size_t n = random() % 7; n > 0; --n)
        text +=
            random() % 3 ? letters[random() % letters.size()] : static_cast<char>(random() % 256);
      if (transform.WeighsAlone(text)) texts.push_back(text);
    }
    if (std::string(c.inContext).size() > 2) {
      EXPECT_TRUE(
          transform.WeighsAlone("Stra\xDF"
                                "e \xC6sop"));
      ASSERT_GT(texts.size(), 3000u);
    }
    for (size_t i = 0; i < texts.size(); ++i)
      for (size_t j = i + 1; j < texts.size() && j < i + 8; ++j)
        ASSERT_EQ(order(transform, texts[i], texts[j]),
                  CompareStringA(c.lcid, 0, c.codePage, texts[i], texts[j]) - CSTR_EQUAL)
            << "'" << texts[i] << "' '" << texts[j] << "'";
  }
}

TEST(CodePage, LongTextsConvertInPiecesThatNeverSplitACharacter) {
  // Shift-JIS "日本語テキスト" with ASCII between (trail bytes include ASCII letters), a
  // Windows-1252 text, and GB18030's four-byte form of a character beyond the basic plane.
  struct Case {
    int codePage;
    std::string text;
  } const kCases[] = {
      {932,
       "a\x93\xfa\x96\x7b\x8c\xea"
       "b\x83\x65\x83\x4c\x83\x58\x83\x67z"},
      {1252,
       "Gr\xfc\xdf"
       "e aus M\xfcnchen \x80"},
      {54936, "x\x95\x32\x82\x36y\x95\x32\x82\x36"},
  };
  for (const Case& c : kCases) {
    if (!CodePageAvailable(c.codePage)) continue;
    const std::string whole = ToUtf8(c.codePage, c.text);
    for (size_t piece = 1; piece <= 9; ++piece) {
      std::string joined;
      ToUtf8InPieces(c.codePage, c.text, piece, [&](std::string_view utf8) { joined += utf8; });
      EXPECT_EQ(joined, whole) << c.codePage << " piece " << piece;
    }
  }
}

TEST(CodePage, ExactConversionOfTextsLongerThanOnePiece) {
  // Characters of two and three UTF-8 bytes across the converter's piece boundaries, and a
  // missing character found far into the text.
  std::string german, japanese;
  for (int i = 0; i < 50000; ++i) german += "\xc3\xa4x";  // äx
  for (int i = 0; i < 30000; ++i)
    japanese +=
        "\xe6\x97\xa5"
        "a";  // 日a
  std::string out;
  char32_t missing = 0;
  ASSERT_TRUE(ConvertCodePageExact(65001, 1252, german, out, missing));
  EXPECT_EQ(out.size(), 100000u);
  EXPECT_EQ(ToUtf8(1252, out), german);
  if (CodePageAvailable(932)) {
    ASSERT_TRUE(ConvertCodePageExact(65001, 932, japanese, out, missing));
    EXPECT_EQ(out.size(), 90000u);
    EXPECT_EQ(ToUtf8(932, out), japanese);
  }
  EXPECT_FALSE(ConvertCodePageExact(65001, 1252, german + "\xe4\xb8\xad", out, missing));
  EXPECT_EQ(missing, U'\u4e2d');
  EXPECT_TRUE(out.empty());
}

TEST(CodePage, PrefixesEndBetweenCharacters) {
  struct Case {
    int cp;
    std::string text;
    size_t maxBytes, prefix;
  } const kCases[] = {
      {1252, "abc", 2, 2},
      {1252, "ab", 5, 2},
      {932, "a\x93\xFA\x93\xFA", 2, 1},  // the second character would be cut
      {932, "a\x93\xFA\x93\xFA", 3, 3},
      {932, "\x93\xFA", 1, 2},        // one character longer than the room: taken whole
      {932, "ab\xB1\x93\xFA", 3, 3},  // a one-byte katakana
      {936, "\xD6\xD0\xCE\xC4", 3, 2},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(CharacterPrefix(c.cp, c.text, c.maxBytes), c.prefix) << c.cp << " " << c.maxBytes;
}
