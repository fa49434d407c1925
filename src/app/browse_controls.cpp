/*
 * Connects the browse window's order box, deleted-records check, filter line and column headers to
 * the open table, and carries find, find-next and go-to. Most actions first call Leave() and do
 * nothing when it returns false, then call Changed() where the view must follow. The order box
 * offers physical order plus one item per index definition, its data the index file path; a header
 * click cycles that field's ascending, descending and physical order, offering a temporary .ndx
 * index when the field has none. Engine errors reach Error, or for filters the filter error label.
 */
#include "app/browse_controls.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>

#include <algorithm>
#include <cstring>

#include "app/engine_messages.h"
#include "dataset/db_str.h"
#include "dbf/table/dbf_dbffile.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"

namespace app {
namespace {

// A field name and a key expression name the same field: case and blanks aside.
bool SameText(const std::string& fieldName, const std::string& expression) {
  // Only the expression is trimmed, then both compare case-insensitively: NAME and " name " match,
  // while an expression such as UPPER(NAME) matches no field.
  return QString::fromStdString(fieldName).compare(QString::fromStdString(expression).trimmed(),
                                                   Qt::CaseInsensitive) == 0;
}

}  // namespace

TBrowseControls::TBrowseControls(dbf::TDbf& table, TGridModel& model, TDBGrid& grid,
                                 TDialogs& dialogs, QWidget* window, const TWidgets& widgets)
    : QObject(window),
      FTable(table),
      FModel(model),
      FGrid(grid),
      FDialogs(dialogs),
      FWindow(window),
      FWidgets(widgets) {
  // The chosen item's data is an index file path; the physical item carries an empty path.
  connect(FWidgets.OrderBox, &QComboBox::activated, this,
          [this](int item) { SelectOrder(FWidgets.OrderBox->itemData(item).toString()); });
  connect(FWidgets.ShowDeletedCheck, &QCheckBox::toggled, this,
          &TBrowseControls::ShowDeletedRecords);
  connect(FWidgets.FilterEdit, &QLineEdit::returnPressed, this,
          [this] { ApplyFilter(FWidgets.FilterEdit->text()); });
  FWidgets.FilterEdit->installEventFilter(this);
  QHeaderView* header = FGrid.horizontalHeader();
  header->setSectionsClickable(true);
  connect(header, &QHeaderView::sectionClicked, this, &TBrowseControls::ColumnHeaderClicked);
}

void TBrowseControls::ForgetTable() {
  // The order goes back to physical before the definitions it could name are cleared.
  FTable.SetIndexName(std::string());
  // Temporary indexes belong to the table they were made for.
  FTable.IndexDefs().Clear();
  // Destroying the QTemporaryDir removes its folder together with the indexes built in it.
  FTemporaryIndexes.reset();
  FTable.SetFiltered(false);
  FTable.SetFilter(std::string());
  FWidgets.FilterEdit->clear();
  ShowFilterError(QString());
  FFindFields.clear();
}

bool TBrowseControls::CreateTemporaryIndex(std::string fieldName) {
  // Reopen is checked before use because the table is closed below and only Reopen brings it back.
  if (!FTable.Active() || !Reopen || !Leave()) return false;
  // Made on first use and shared by every temporary index until ForgetTable.
  if (!FTemporaryIndexes) FTemporaryIndexes = std::make_unique<QTemporaryDir>();
  if (!FTemporaryIndexes->isValid()) {
    Error(tr("Für vorübergehende Indexe gibt es keinen Ordner."));
    return false;
  }
  // The file is named after the field: AMOUNT becomes AMOUNT.ndx inside the temporary folder.
  const std::string path =
      FTemporaryIndexes->filePath(QString::fromStdString(fieldName) + QStringLiteral(".ndx"))
          .toStdString();
  // Both are taken before Close: the path for building, the record number for returning to it
  // afterwards.
  const int32_t recNo = FTable.PhysicalRecNo();
  const std::string table = FTable.TableFileName();
  // Building needs the table to itself for a moment: the window lets it go and opens it again.
  FTable.Close();
  bool built = false;
  try {
    // The index is built through a TDbfFile of its own, opened exclusively while the window's
    // table is closed.
    dbf::TDbfFile file(table);
    file.SetMode(dbf::pfExclusiveOpen);
    file.Open();
    file.OpenIndex(path, fieldName, 0, true);
    built = true;
  } catch (const std::exception& error) {
    Error(EngineText(error));
  }
  // Only a built index is added and selected; after a failure the definitions and order stay as
  // they were, and the table is reopened either way.
  if (built) {
    FTable.IndexDefs().Add({path, fieldName, 0, false});
    FTable.SetIndexName(path);
  }
  // Without the table back nothing further is done, and the result is false even when the index
  // was built.
  if (!Reopen()) return false;
  if (recNo > 0) {
    // The bookmark is the 4-byte physical record number; a number of 0 or less skips the return.
    db::TBookmark bookmark(sizeof recNo);
    std::memcpy(bookmark.data(), &recNo, sizeof recNo);
    try {
      FTable.GotoBookmark(bookmark);
    } catch (const std::exception&) {
      // The record is gone meanwhile: the window stays at the start.
    }
  }
  ShowSortIndicator();
  Changed();
  return built;
}

void TBrowseControls::TableOpened() {
  FillOrderBox();
}

bool TBrowseControls::eventFilter(QObject* watched, QEvent* event) {
  // Escape in the filter line lifts the filter.
  if (watched == FWidgets.FilterEdit && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    // Escape empties the line, lifts the filter, gives the focus back to the grid and is consumed,
    // so the line never sees it.
    FWidgets.FilterEdit->clear();
    ApplyFilter(QString());
    FGrid.setFocus();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

// Rebuilds the order box: Physisch with an empty path first, then "file name: sort field" for each
// index definition; disabled while there is no table or no index.
void TBrowseControls::FillOrderBox() {
  FWidgets.OrderBox->clear();
  FWidgets.OrderBox->addItem(tr("Physisch"), QString());
  if (!FTable.Active()) {
    FWidgets.OrderBox->setEnabled(false);
    return;
  }
  dbf::TDbfIndexDefs& defs = FTable.IndexDefs();
  for (int32_t i = 0; i < defs.Count(); ++i) {
    const dbf::TDbfIndexDef& def = defs.Items(i);
    const QString name = QString::fromStdString(def.IndexFile);
    // An index file of its own (a temporary one, say) by its file name.
    FWidgets.OrderBox->addItem(
        QFileInfo(name).fileName() + QStringLiteral(": ") + QString::fromStdString(def.SortField),
        name);
  }
  FWidgets.OrderBox->setEnabled(FWidgets.OrderBox->count() > 1);
  const int current = FWidgets.OrderBox->findData(QString::fromStdString(FTable.IndexName()));
  // findData gives -1 when the table's index is not in the list; the box then shows Physisch.
  FWidgets.OrderBox->setCurrentIndex(std::max(current, 0));
  FWidgets.OrderBox->setToolTip(FWidgets.OrderBox->currentText());
  ShowSortIndicator();
}

bool TBrowseControls::SelectOrder(const QString& indexName) {
  if (!FTable.Active()) return false;
  bool chosen = false;
  if (Leave()) {
    try {
      FTable.SetIndexName(indexName.toStdString());
      chosen = true;
    } catch (const std::exception& error) {
      Error(EngineText(error));
    }
  }
  // Whether the change worked or not, the box is set back to the index the table actually uses, so
  // a refused or failed choice never stays shown.
  const int current = FWidgets.OrderBox->findData(QString::fromStdString(FTable.IndexName()));
  FWidgets.OrderBox->setCurrentIndex(std::max(current, 0));
  FWidgets.OrderBox->setToolTip(FWidgets.OrderBox->currentText());
  ShowSortIndicator();
  Changed();
  return chosen;
}

// Marks the first column whose field matches the current index's sort field, descending when the
// definition says so; with no index, or an expression that names no plain field, no indicator is
// shown.
void TBrowseControls::ShowSortIndicator() {
  QHeaderView* header = FGrid.horizontalHeader();
  const dbf::TDbfIndexDef* def =
      FTable.Active() ? FTable.IndexDefs().FindByIndexFile(FTable.IndexName()) : nullptr;
  for (int column = 0; def && column < FModel.columnCount(); ++column) {
    if (!SameText(FModel.FieldOf(column)->FieldName(), def->SortField)) continue;
    header->setSortIndicatorShown(true);
    header->setSortIndicator(
        column, (def->Options & dbf::ixDescending) != 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
    return;
  }
  header->setSortIndicatorShown(false);
}

void TBrowseControls::ColumnHeaderClicked(int column) {
  const db::TField* field = FModel.FieldOf(column);
  if (!FTable.Active() || !field) return;
  QString ascending, descending;
  dbf::TDbfIndexDefs& defs = FTable.IndexDefs();
  // Walked from last to first, so when a field has several definitions in one direction the
  // earliest one wins.
  for (int32_t i = defs.Count() - 1; i >= 0; --i) {
    const dbf::TDbfIndexDef& def = defs.Items(i);
    if (!SameText(field->FieldName(), def.SortField)) continue;
    ((def.Options & dbf::ixDescending) != 0 ? descending : ascending) =
        QString::fromStdString(def.IndexFile);
  }
  // No index at all for the field: only a confirmed question builds a temporary one.
  if (ascending.isEmpty() && descending.isEmpty()) {
    const QString name = QString::fromStdString(field->FieldName());
    if (FDialogs.Confirm(FWindow,
                         tr("Für das Feld %1 gibt es keinen Index. Einen vorübergehenden anlegen? "
                            "Er liegt außerhalb des Tabellenordners und wird entfernt, sobald "
                            "die Tabelle geschlossen wird.")
                             .arg(name)))
      CreateTemporaryIndex(field->FieldName());
    return;
  }
  const QString current = QString::fromStdString(FTable.IndexName());
  // Each click moves one step: ascending, descending, physical, ascending again, skipping a
  // missing direction, so with only an ascending index A the clicks go A, physical, A; from
  // another field's order it starts with ascending, else descending.
  QString next;
  if (!current.isEmpty() && current == ascending)
    next = descending;  // empty: physical order
  else if (!current.isEmpty() && current == descending)
    next = QString();
  else
    next = ascending.isEmpty() ? descending : ascending;
  SelectOrder(next);
}

void TBrowseControls::ShowFilterError(const QString& message) {
  FWidgets.FilterError->setText(message);
  FWidgets.FilterError->setToolTip(message);
  FWidgets.FilterEdit->setStyleSheet(
      message.isEmpty() ? QString() : QStringLiteral("QLineEdit { color: #C00000; }"));
}

bool TBrowseControls::ApplyFilter(const QString& text) {
  if (!FTable.Active() || !Leave()) return false;
  // Blanks around the expression are dropped; an empty one switches the filter off.
  const QString expression = text.trimmed();
  try {
    if (expression.isEmpty()) {
      FTable.SetFiltered(false);
      FTable.SetFilter(std::string());
    } else {
      std::string stored;
      char32_t missing = 0;
      const int codePage = FTable.DbfFile()->UseCodePage();
      // The filter must convert exactly into the table's code page; the first missing character is
      // named with at least four uppercase hex digits, e.g. 0x3B1 as U+03B1.
      if (!platform::ConvertCodePageExact(platform::kCodePageUtf8, codePage,
                                          expression.toStdString(), stored, missing))
        throw platform::EDbfError(tr("Das Zeichen U+%1 gibt es im Zeichensatz der Tabelle nicht.")
                                      .arg(static_cast<uint32_t>(missing), 4, 16, QLatin1Char('0'))
                                      .toUpper()
                                      .toStdString());
      FTable.SetFilter(stored);
      FTable.SetFiltered(true);
    }
  } catch (const std::exception& error) {
    // The table stays open, showing every record.
    try {
      FTable.SetFiltered(false);
    } catch (const std::exception&) {
    }
    // Filter errors go to the filter error label, not to Error.
    ShowFilterError(EngineText(error));
    Changed();
    return false;
  }
  ShowFilterError(QString());
  Changed();
  return true;
}

// Keeps the check box and the table's setting in step: when Leave refuses, the box is set back to
// the table's state with its signals blocked, so toggled does not call here again.
void TBrowseControls::ShowDeletedRecords(bool show) {
  if (FWidgets.ShowDeletedCheck->isChecked() != show) FWidgets.ShowDeletedCheck->setChecked(show);
  if (FTable.ShowDeleted() == show) return;
  if (!Leave()) {
    const QSignalBlocker block(FWidgets.ShowDeletedCheck);
    FWidgets.ShowDeletedCheck->setChecked(FTable.ShowDeleted());
    return;
  }
  try {
    FTable.SetShowDeleted(show);
  } catch (const std::exception& error) {
    Error(EngineText(error));
  }
}

void TBrowseControls::RecallActiveRecord() {
  if (!FTable.Active() || !Leave()) return;
  try {
    FTable.RecallCurrentRecord();
  } catch (const std::exception& error) {
    Error(EngineText(error));
  }
}

// Converts the typed text into a key value: text exactly into the table's code page, numbers with
// a comma taken as decimal point, so 12,5 gives 12.5 while 1.234,5 becomes 1.234.5 and is refused.
bool TBrowseControls::SearchValue(const QString& text, bool isText, dbf::TKeyValue& value) {
  if (isText) {
    std::string stored;
    char32_t missing = 0;
    if (!platform::ConvertCodePageExact(platform::kCodePageUtf8, FTable.DbfFile()->UseCodePage(),
                                        text.toStdString(), stored, missing)) {
      Error(tr("Das Zeichen U+%1 gibt es im Zeichensatz der Tabelle nicht.")
                .arg(static_cast<uint32_t>(missing), 4, 16, QLatin1Char('0'))
                .toUpper());
      return false;
    }
    value = stored;
    return true;
  }
  bool number = false;
  const double parsed = QString(text).replace(u',', u'.').trimmed().toDouble(&number);
  if (!number) {
    Error(tr("\"%1\" ist keine Zahl.").arg(text));
    return false;
  }
  value = parsed;
  return true;
}

// Searches the current order's key when an index is active, from the key's start for character
// keys and as a whole for others; without one, the current column from the start of its values,
// case aside. Fields, value and options are kept for FindNext.
bool TBrowseControls::FindValue(const QString& text) {
  if (!FTable.Active() || text.isEmpty() || !Leave()) return false;
  dbf::TIndexFile* index = FTable.IndexFile();
  dbf::TIndexTag* tag = index ? index->Tag() : nullptr;
  // Cleared first, so a value that does not convert leaves FindNext nothing to repeat and
  // AskFindNext asks again.
  FFindFields.clear();
  if (tag != nullptr) {
    // In the order's key, from its beginning (character keys) or as a whole (numbers, dates).
    if (!SearchValue(text, tag->IsCharacter(), FFindValue)) return false;
    FFindFields = tag->Expression();
    FFindOptions = tag->IsCharacter() ? dbf::loPartialKey : 0;
  } else {
    // With no current cell the column is -1, so the first column is used.
    const db::TField* field = FModel.FieldOf(std::max(FGrid.currentIndex().column(), 0));
    if (!field) return false;
    // Dates, logicals and memo fields are searched by their text like strings; every other type as
    // a number.
    const bool isText = field->DataType() == db::ftString || field->IsBlob() ||
                        field->DataType() == db::ftDate || field->DataType() == db::ftDateTime ||
                        field->DataType() == db::ftBoolean;
    if (!SearchValue(text, isText, FFindValue)) return false;
    FFindFields = field->FieldName();
    FFindOptions = dbf::loPartialKey | dbf::loCaseInsensitive;
  }
  bool found = false;
  try {
    found = FTable.FindByKeyValues(FFindFields, {FFindValue}, FFindOptions);
  } catch (const std::exception& error) {
    Error(EngineText(error));
    return false;
  }
  if (!found) Passing(tr("Nicht gefunden: %1").arg(text));
  return found;
}

bool TBrowseControls::FindNext() {
  if (!FTable.Active() || FFindFields.empty() || !Leave()) return false;
  bool found = false;
  try {
    found = FTable.FindNextByKeyValues(FFindFields, {FFindValue}, FFindOptions);
  } catch (const std::exception& error) {
    Error(EngineText(error));
    return false;
  }
  if (!found) Passing(tr("Keine weitere Fundstelle."));
  return found;
}

bool TBrowseControls::GoToRecordNumber(int recNo) {
  if (!FTable.Active() || !Leave()) return false;
  db::TBookmark bookmark(sizeof(int32_t));
  const int32_t number = recNo;
  std::memcpy(bookmark.data(), &number, sizeof number);
  try {
    // Numbers outside 1 to the record count are refused before the bookmark is tried, with the
    // same message as a record that is deleted or filtered out.
    if (recNo < 1 || recNo > FTable.DbfFile()->GetRecordCount())
      throw platform::EDatabaseError(db::SRecordNotFound);
    FTable.GotoBookmark(bookmark);
  } catch (const std::exception&) {
    Error(tr("Datensatz %1 wird nicht angezeigt: es gibt ihn nicht, er ist gelöscht oder "
             "der Filter schließt ihn aus.")
              .arg(recNo));
    return false;
  }
  return true;
}

void TBrowseControls::AskFind() {
  if (!FTable.Active()) return;
  dbf::TIndexFile* index = FTable.IndexFile();
  const db::TField* field = FModel.FieldOf(std::max(FGrid.currentIndex().column(), 0));
  const QString label =
      index && index->Tag()
          ? tr("Wert im Schlüssel %1:").arg(QString::fromStdString(index->Tag()->Expression()))
          : tr("Anfang des Werts in der Spalte %1:")
                .arg(field ? QString::fromStdString(field->FieldName()) : QString());
  QString text = FFindText;
  // The last searched text is offered again; a cancelled or empty answer does nothing.
  if (!FDialogs.AskText(FWindow, tr("Suchen"), label, text) || text.isEmpty()) return;
  FFindText = text;
  FindValue(text);
}

void TBrowseControls::AskFindNext() {
  // Without an earlier search, find-next asks as find does.
  if (FFindFields.empty()) return AskFind();
  FindNext();
}

void TBrowseControls::AskGoTo() {
  if (!FTable.Active()) return;
  QString text;
  if (!FDialogs.AskText(
          FWindow, tr("Gehe zu Datensatz"),
          tr("Physische Datensatznummer (1 bis %1):").arg(FTable.DbfFile()->GetRecordCount()),
          text))
    return;
  bool number = false;
  // The trimmed text must be a whole number: "12a" and "1.5" are refused.
  const int recNo = text.trimmed().toInt(&number);
  if (!number) {
    Error(tr("\"%1\" ist keine Datensatznummer.").arg(text));
    return;
  }
  GoToRecordNumber(recNo);
}

// Builds the status line; empty while no table is open or a record is being inserted.
QString TBrowseControls::StatusText() const {
  if (!FTable.Active() || FTable.State() == db::dsInsert) return {};
  // A filter counts only when it is both switched on and not empty.
  const bool filtered = FTable.Filtered() && !FTable.Filter().empty();
  // The whole table fits in the window: its rows are the count, whatever the order.
  if (FModel.HoldsAll() && (filtered || FTable.IndexFile() != nullptr)) {
    // E.g. row 4 of 12 rows shows Datensatz 5 von 12, and when filtered also Treffer: 12.
    const int row = FModel.CurrentRow();
    if (row < 0) return filtered ? tr("Treffer: 0") : QString();
    QString text = tr("Datensatz %1 von %2").arg(row + 1).arg(FModel.rowCount());
    if (filtered) text += QStringLiteral("  ") + tr("Treffer: %1").arg(FModel.rowCount());
    return text;
  }
  if (FTable.IsEmpty()) return {};
  if (filtered) {
    // Where a filtered walk stands in the table is not known without walking it: the
    // record's own number is.
    return tr("Datensatz Nr. %1 (gefiltert)").arg(FModel.RecordNumberOf(FModel.CurrentRow()));
  }
  // Under an index the model's position and count are shown as approximate.
  if (FTable.IndexFile() != nullptr)
    return tr("Datensatz ≈%1 von ≈%2").arg(FModel.Position()).arg(FModel.PositionCount());
  return tr("Datensatz %1 von %2").arg(FModel.Position()).arg(FModel.PositionCount());
}

}  // namespace app
