// TStructureDialog, "Tabellenstruktur": what the open table's header says — level, code page,
// language-driver byte, record count, memo file — every field with its type, size and
// decimals, and the table's index tags. A snapshot taken when it is built; it reads the
// table file and changes nothing.
#pragma once

#include <QDialog>

#include "dbf/component/dbf.h"

namespace app {

class TStructureDialog : public QDialog {
  Q_OBJECT

 public:
  // `table` must be open.
  explicit TStructureDialog(dbf::TDbf& table, QWidget* parent = nullptr);
};

// What the window says of a header whose record count disagrees with the records the file
// holds, while this process has written no record (after a change closing repairs it); empty
// when they agree.
QString StaleCountText(dbf::TDbfFile& file);

}  // namespace app
