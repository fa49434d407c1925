// The code-page guess for text whose file names none: each language's text in its DOS and
// Windows code pages, UTF-8, and texts too thin to judge.
#include "platform/code_page_guess.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"

using platform::GuessCodePage;

namespace {

const std::vector<int> kCandidates = {850, 437, 852, 866, 1252, 1250, 1251};

constexpr const char* kGerman =
    "Müller & Söhne GmbH\nBüromaterial für Straßenbau\nÖlwechsel, Ärger über die Größe\n"
    "Gebühren laut Übersicht\n";
constexpr const char* kRussian =
    "Привет, как дела у тебя сегодня\nОплата по счёту за материалы\nЯблоки и груши\n"
    "Иванов Сергей Петрович\n";
constexpr const char* kPolish =
    "Zażółć gęślą jaźń\nŁódź, ulica Piękna 5\nPłatność za usługi księgowe\nŚwiętokrzyska\n";

}  // namespace

TEST(CodePageGuess, NamesTheCodePageEachTextWasWrittenIn) {
  struct Case {
    const char* text;
    int codePage;
  };
  const Case kCases[] = {
      {kGerman, 850},   {kGerman, 1252}, {kRussian, 866},
      {kRussian, 1251}, {kPolish, 852},  {kPolish, 1250},
  };
  for (const Case& c : kCases) {
    const auto guess = GuessCodePage(platform::FromUtf8(c.codePage, c.text), kCandidates);
    EXPECT_EQ(guess.CodePage, c.codePage) << c.text;
    EXPECT_TRUE(guess.Confident) << c.codePage << ": " << guess.Plausible;
  }
  // 437 reads German as 850 does: the earlier candidate is named.
  EXPECT_EQ(GuessCodePage(platform::FromUtf8(437, kGerman), kCandidates).CodePage, 850);
  const auto utf8 = GuessCodePage(kRussian, kCandidates);
  EXPECT_EQ(utf8.CodePage, platform::kCodePageUtf8);
  EXPECT_TRUE(utf8.Confident);
}

TEST(CodePageGuess, PlainOrThinTextIsNoConfidentGuess) {
  EXPECT_EQ(GuessCodePage("Meier und Sohn\n", kCandidates).CodePage, 0);
  // One letter beyond ASCII is read plausibly by several code pages alike.
  EXPECT_FALSE(GuessCodePage(platform::FromUtf8(1252, "Caf\u00e9\n"), kCandidates).Confident);
}
