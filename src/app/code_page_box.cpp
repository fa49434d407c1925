/*
 * Fills the code-page combo box for the open table and reports the user's pick as a code-page
 * override. ShowTable works out the automatic code page from the file header, or else from the
 * global default. Only when the header names no code page does it ask the detector for a guess.
 * ShowChoices then rebuilds the items around that guess and the override in use. FFilling is set
 * around every change the code makes itself, so the currentIndexChanged handler raises
 * CodePageChosen only for the user's own picks. ShowNoTable empties and disables the box, and
 * Select makes an item current without raising the signal.
 */
#include "app/code_page_box.h"

#include <QSignalBlocker>

#include "dbf/base/dbf_common.h"
#include "dbf/table/dbf_describe.h"
#include "platform/codepage.h"

namespace app {
namespace {

// One entry per offered code page; Name is a translation key resolved with tr() where it is shown,
// so the table keeps the untranslated German text.
struct TCodePageEntry {
  int CodePage;
  const char* Name;
};

// The code pages dBASE and FoxPro tables are usually written in.
// The names are translated where they are shown.
constexpr TCodePageEntry kCodePages[] = {
    {437, QT_TRANSLATE_NOOP("app::TCodePageBox", "US (DOS)")},
    {850, QT_TRANSLATE_NOOP("app::TCodePageBox", "Westeuropäisch (DOS)")},
    {852, QT_TRANSLATE_NOOP("app::TCodePageBox", "Mitteleuropäisch (DOS)")},
    {857, QT_TRANSLATE_NOOP("app::TCodePageBox", "Türkisch (DOS)")},
    {861, QT_TRANSLATE_NOOP("app::TCodePageBox", "Isländisch (DOS)")},
    {865, QT_TRANSLATE_NOOP("app::TCodePageBox", "Nordisch (DOS)")},
    {866, QT_TRANSLATE_NOOP("app::TCodePageBox", "Kyrillisch (DOS)")},
    {874, QT_TRANSLATE_NOOP("app::TCodePageBox", "Thailändisch")},
    {932, QT_TRANSLATE_NOOP("app::TCodePageBox", "Japanisch")},
    {936, QT_TRANSLATE_NOOP("app::TCodePageBox", "Chinesisch, vereinfacht")},
    {949, QT_TRANSLATE_NOOP("app::TCodePageBox", "Koreanisch")},
    {950, QT_TRANSLATE_NOOP("app::TCodePageBox", "Chinesisch, traditionell")},
    {1250, QT_TRANSLATE_NOOP("app::TCodePageBox", "Mitteleuropäisch (Windows)")},
    {1251, QT_TRANSLATE_NOOP("app::TCodePageBox", "Kyrillisch (Windows)")},
    {1252, QT_TRANSLATE_NOOP("app::TCodePageBox", "Westeuropäisch (Windows)")},
    {1253, QT_TRANSLATE_NOOP("app::TCodePageBox", "Griechisch (Windows)")},
    {1254, QT_TRANSLATE_NOOP("app::TCodePageBox", "Türkisch (Windows)")},
    {1255, QT_TRANSLATE_NOOP("app::TCodePageBox", "Hebräisch (Windows)")},
    {1256, QT_TRANSLATE_NOOP("app::TCodePageBox", "Arabisch (Windows)")},
    {1257, QT_TRANSLATE_NOOP("app::TCodePageBox", "Baltisch (Windows)")},
    {65001, QT_TRANSLATE_NOOP("app::TCodePageBox", "Unicode (UTF-8)")},
};

// Item label such as "852 – Mitteleuropäisch (DOS)" for a listed page, or the bare number ("1258")
// for a page not in kCodePages, as an unlisted override or guess can be.
QString ItemText(int codePage) {
  const QString name = TCodePageBox::CodePageName(codePage);
  return name.isEmpty() ? QString::number(codePage)
                        : QStringLiteral("%1 – %2").arg(codePage).arg(name);
}

}  // namespace

TCodePageBox::TCodePageBox(QWidget* parent) : QComboBox(parent) {
  setObjectName(QStringLiteral("CodePageBox"));
  setEnabled(false);
  // The index argument is ignored; ChosenOverride reads the current item's data, which is 0 for
  // the Automatisch row.
  connect(this, &QComboBox::currentIndexChanged, this, [this](int) {
    if (!FFilling) emit CodePageChosen(ChosenOverride());
  });
}

QString TCodePageBox::CodePageName(int codePage) {
  for (const TCodePageEntry& entry : kCodePages)
    if (entry.CodePage == codePage) return tr(entry.Name);
  return {};
}

void TCodePageBox::ShowTable(dbf::TDbf& table) {
  dbf::TDbfFile& file = *table.DbfFile();
  // A language byte that names a code page wins; a zero byte falls back to the globally set
  // default open code page.
  const int automatic =
      file.FileCodePage() != 0 ? file.FileCodePage() : dbf::DbfGlobals().DefaultOpenCodePage();
  platform::TCodePageGuess guess;
  // Only a header without a code page gets a guess; otherwise guess stays default-constructed, and
  // a failed detection leaves it so as well.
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
  // A guess the platform cannot convert is dropped to 0, so it is neither listed nor marked.
  const int guessed = platform::CodePageAvailable(guess.CodePage) ? guess.CodePage : 0;
  // A confident guess is the first choice; a doubtful one keeps its place and says so.
  const bool first = guessed != 0 && guess.Confident;
  // Example: header byte 0, default 1252, confident guess 866. The list reads "866 – Kyrillisch
  // (DOS) (erkannt)", "Automatisch (1252)", 437, 850 and so on, with no second 866 row.
  if (first) addItem(ItemText(guessed) + u' ' + tr("(erkannt)"), guessed);
  addItem(tr("Automatisch (%1)").arg(automatic), 0);
  for (const TCodePageEntry& entry : kCodePages) {
    // Skips the guess already placed first and any code page this platform cannot convert.
    if ((first && entry.CodePage == guessed) || !platform::CodePageAvailable(entry.CodePage))
      continue;
    addItem(ItemText(entry.CodePage) +
                (entry.CodePage == guessed ? u' ' + tr("(vermutet)") : QString()),
            entry.CodePage);
  }
  // A guessed page missing from kCodePages is appended at the end so it can still be chosen.
  if (guessed != 0 && findData(guessed) < 0)
    addItem(ItemText(guessed) + u' ' + tr("(vermutet)"), guessed);
  // An override not yet listed, for instance one skipped as unavailable, gets its own row so the
  // choice in use can be shown.
  if (override != 0 && findData(override) < 0) addItem(ItemText(override), override);
  // Override 0 selects the Automatisch row, which is found even when a confident guess sits above
  // it.
  setCurrentIndex(findData(override));
  setEnabled(true);
  // Cleared only after setCurrentIndex, so none of the index changes above raise CodePageChosen.
  FFilling = false;
}

void TCodePageBox::ShowNoTable() {
  FFilling = true;
  clear();
  setEnabled(false);
  FFilling = false;
}

int TCodePageBox::ChosenOverride() const {
  // No current item, as after ShowNoTable or after a Select of an unlisted value, counts as
  // automatic (0).
  return currentIndex() < 0 ? 0 : currentData().toInt();
}

void TCodePageBox::Select(int override) {
  FFilling = true;
  // An override that is not in the list leaves no item current.
  setCurrentIndex(findData(override));
  FFilling = false;
}

}  // namespace app
