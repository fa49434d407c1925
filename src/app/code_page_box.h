// The "Zeichensatz:" combo box: the code page the open table's text is read in, and the
// choice of another one. Item data is the code-page override the table is reopened with: 0
// for "Automatisch" (what the table's language byte names), a Windows code page (or 65001 for
// UTF-8) otherwise. For a table whose language byte names no code page, a confident guess of
// the detector comes first, marked "(erkannt)"; a doubtful one keeps its place in the list,
// marked "(vermutet)".
// It reads the open table's header and text for that, and only offers and reports the
// choice; the window reopens the table.
#pragma once

#include <QComboBox>

#include "dbf/component/dbf.h"
#include "platform/code_page_guess.h"

namespace app {

class TCodePageBox : public QComboBox {
  Q_OBJECT

 public:
  explicit TCodePageBox(QWidget* parent = nullptr);

  // Lists the choices for the open `table`, the current one being its code-page override.
  // Raises no CodePageChosen.
  void ShowTable(dbf::TDbf& table);
  // No table open: nothing to choose.
  void ShowNoTable();
  // The override of the current item.
  int ChosenOverride() const;
  // Makes the item with `override` current again without raising CodePageChosen.
  void Select(int override);

  // German name of a code page ("Kyrillisch (DOS)"); empty for one not in the list.
  static QString CodePageName(int codePage);

 signals:
  // The user picked another item: reopen with this override.
  void CodePageChosen(int override);

 private:
  // `automatic` is the code page the language byte leads to, `guess` the detector's,
  // `override` the one in use when the user chose it (0: automatic).
  void ShowChoices(int automatic, const platform::TCodePageGuess& guess, int override);

  bool FFilling = false;
};

}  // namespace app
