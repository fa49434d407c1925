#include "app/code_page_box.h"

#include <QSignalBlocker>

#include "dbf/base/dbf_common.h"
#include "dbf/table/dbf_describe.h"
#include "platform/codepage.h"

namespace app {
namespace {

struct TCodePageEntry {
  int CodePage;
  const char* Name;
};

// The code pages dBASE and FoxPro tables are usually written in.
constexpr TCodePageEntry kCodePages[] = {
    {437, "US (DOS)"},
    {850, "Westeuropäisch (DOS)"},
    {852, "Mitteleuropäisch (DOS)"},
    {857, "Türkisch (DOS)"},
    {861, "Isländisch (DOS)"},
    {865, "Nordisch (DOS)"},
    {866, "Kyrillisch (DOS)"},
    {874, "Thailändisch"},
    {932, "Japanisch"},
    {936, "Chinesisch, vereinfacht"},
    {949, "Koreanisch"},
    {950, "Chinesisch, traditionell"},
    {1250, "Mitteleuropäisch (Windows)"},
    {1251, "Kyrillisch (Windows)"},
    {1252, "Westeuropäisch (Windows)"},
    {1253, "Griechisch (Windows)"},
    {1254, "Türkisch (Windows)"},
    {1255, "Hebräisch (Windows)"},
    {1256, "Arabisch (Windows)"},
    {1257, "Baltisch (Windows)"},
    {65001, "Unicode (UTF-8)"},
};

QString ItemText(int codePage) {
  const QString name = TCodePageBox::CodePageName(codePage);
  return name.isEmpty() ? QString::number(codePage)
                        : QStringLiteral("%1 – %2").arg(codePage).arg(name);
}

}  // namespace

TCodePageBox::TCodePageBox(QWidget* parent) : QComboBox(parent) {
  setObjectName(QStringLiteral("CodePageBox"));
  setEnabled(false);
  connect(this, &QComboBox::currentIndexChanged, this, [this](int) {
    if (!FFilling) emit CodePageChosen(ChosenOverride());
  });
}

QString TCodePageBox::CodePageName(int codePage) {
  for (const TCodePageEntry& entry : kCodePages)
    if (entry.CodePage == codePage) return QString::fromUtf8(entry.Name);
  return {};
}

void TCodePageBox::ShowTable(dbf::TDbf& table) {
  dbf::TDbfFile& file = *table.DbfFile();
  const int automatic =
      file.FileCodePage() != 0 ? file.FileCodePage() : dbf::DbfGlobals().DefaultOpenCodePage();
  platform::TCodePageGuess guess;
  if (file.FileCodePage() == 0) {
    try {
      guess = dbf::SuggestedCodePage(file);
    } catch (const std::exception&) {
      // Only a hint: a record that cannot be read is reported when the grid reads it.
    }
  }
  ShowChoices(automatic, guess, table.CodePageOverride());
}

void TCodePageBox::ShowChoices(int automatic, const platform::TCodePageGuess& guess, int override) {
  FFilling = true;
  clear();
  const int guessed = platform::CodePageAvailable(guess.CodePage) ? guess.CodePage : 0;
  // A confident guess is the first choice; a doubtful one keeps its place and says so.
  const bool first = guessed != 0 && guess.Confident;
  if (first) addItem(ItemText(guessed) + QStringLiteral(" (erkannt)"), guessed);
  addItem(QStringLiteral("Automatisch (%1)").arg(automatic), 0);
  for (const TCodePageEntry& entry : kCodePages) {
    if ((first && entry.CodePage == guessed) || !platform::CodePageAvailable(entry.CodePage))
      continue;
    addItem(ItemText(entry.CodePage) +
                (entry.CodePage == guessed ? QStringLiteral(" (vermutet)") : QString()),
            entry.CodePage);
  }
  if (guessed != 0 && findData(guessed) < 0)
    addItem(ItemText(guessed) + QStringLiteral(" (vermutet)"), guessed);
  if (override != 0 && findData(override) < 0) addItem(ItemText(override), override);
  setCurrentIndex(findData(override));
  setEnabled(true);
  FFilling = false;
}

void TCodePageBox::ShowNoTable() {
  FFilling = true;
  clear();
  setEnabled(false);
  FFilling = false;
}

int TCodePageBox::ChosenOverride() const {
  return currentIndex() < 0 ? 0 : currentData().toInt();
}

void TCodePageBox::Select(int override) {
  FFilling = true;
  setCurrentIndex(findData(override));
  FFilling = false;
}

}  // namespace app
