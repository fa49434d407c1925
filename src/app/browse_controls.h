// TBrowseControls: how the user moves about a table beyond the navigator's buttons. It works
// the order box ("Sortierung:": physical order or a tag of the table's indexes), clicks on
// the grid's column headers (the tag whose key is that field; again: its descending twin,
// else physical order; a field without one is offered a temporary index), the filter line (a table
// expression on Enter, its parser's message in red beside it when it does not compile, the table
// then unfiltered; Esc clears it), the switch for deleted records and their recall, finding a value
// (Ctrl+F: in the order's key, else at the start of the current column's values; F3: the next one)
// and going to a physical record number (Ctrl+G), and it says where the user is for the status bar.
// The window places the widgets and hands them over; this class holds no widget of its own and
// borrows the table, the model, the grid and the dialogs.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>

#include "app/db_grid.h"
#include "app/dialogs.h"
#include "app/grid_model.h"
#include "dbf/component/dbf.h"

namespace app {

class TBrowseControls : public QObject {
  Q_OBJECT

 public:
  struct TWidgets {
    QComboBox* OrderBox;
    QCheckBox* ShowDeletedCheck;
    QLineEdit* FilterEdit;
    QLabel* FilterError;
  };
  TBrowseControls(dbf::TDbf& table, TGridModel& model, TDBGrid& grid, TDialogs& dialogs,
                  QWidget* window, const TWidgets& widgets);

  // Told what goes wrong, a passing note for the status bar, that the status changed; asked
  // to leave the record (commit the cell editor, post) before the order, filter or shown
  // records change: false when the user went back to it.
  std::function<void(const QString& message)> OnError;
  std::function<void(const QString& note)> OnNote;
  std::function<void()> OnChanged;
  std::function<bool()> LeaveRecord;
  // Opens the table again as the window opens it; false when it did not open.
  std::function<bool()> Reopen;

  // Another table is about to open: physical order, no filter, nothing to find again.
  void ForgetTable();
  // The table opened (or failed to): the order box lists its tags.
  void TableOpened();

  // The order: a tag's name (as the order box holds it), empty for physical order; the
  // current record stays current. False, with the error shown, when it cannot be chosen.
  bool SelectOrder(const QString& indexName);
  // A field without a tag of its own is offered one in a temporary index file.
  void ColumnHeaderClicked(int column);
  // Builds an index of `fieldName` in a file of a temporary folder (outside the table's
  // folder, removed when another table opens or the window closes) and makes it the order;
  // the table is closed for the build and opened again. False, with the error shown, when
  // the table could not be had alone (another program has it open) or the build failed.
  // Takes the name by value: the table's fields go while it is closed for the build.
  bool CreateTemporaryIndex(std::string fieldName);
  // The filter line's expression, applied as Enter does; empty lifts the filter. A text that
  // does not compile leaves the table unfiltered and shows the parser's message beside the
  // line. False then.
  bool ApplyFilter(const QString& text);
  void ShowDeletedRecords(bool show);
  // Takes back the deletion of the active record.
  void RecallActiveRecord();
  // Finds `text`: in the selected index's key, from its beginning, or else in the grid's
  // current column, by its beginning and without regard to case. FindNext finds the next
  // match. False when nothing was found; the record stays then.
  bool FindValue(const QString& text);
  bool FindNext();
  // Makes physical record `recNo` the active one; false, with a message, when it is not
  // shown (deleted, filtered out or not there).
  bool GoToRecordNumber(int recNo);
  // Ctrl+F, F3 and Ctrl+G: ask what to find or where to go, then do it.
  void AskFind();
  void AskFindNext();
  void AskGoTo();
  // "Datensatz N von M" in physical order, "≈" figures in an index order; filtered, the
  // record's number and, once every match is in the window, their count. Empty while a
  // record is being inserted or no table is open.
  QString StatusText() const;

  QComboBox* OrderBox() const { return FWidgets.OrderBox; }
  QCheckBox* ShowDeletedCheck() const { return FWidgets.ShowDeletedCheck; }
  QLineEdit* FilterEdit() const { return FWidgets.FilterEdit; }
  QLabel* FilterError() const { return FWidgets.FilterError; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool Leave() { return !LeaveRecord || LeaveRecord(); }
  void Error(const QString& message) {
    if (OnError) OnError(message);
  }
  void Passing(const QString& note) {
    if (OnNote) OnNote(note);
  }
  void Changed() {
    if (OnChanged) OnChanged();
  }
  void FillOrderBox();
  void ShowFilterError(const QString& message);
  // Shows the order's field in the header, when its key is one field.
  void ShowSortIndicator();
  // The value `text` stands for: a text in the table's code page (`isText`) or a number;
  // false, with a message, when it cannot be.
  bool SearchValue(const QString& text, bool isText, dbf::TKeyValue& value);

  dbf::TDbf& FTable;
  TGridModel& FModel;
  TDBGrid& FGrid;
  TDialogs& FDialogs;
  QWidget* FWindow;
  TWidgets FWidgets;
  // What the last find looked for, for F3.
  QString FFindText;
  std::string FFindFields;
  dbf::TKeyValue FFindValue;
  uint8_t FFindOptions = 0;
  std::unique_ptr<QTemporaryDir> FTemporaryIndexes;
};

}  // namespace app
