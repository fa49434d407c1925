// TMainForm, the main window: the top panel with the open, export and quit buttons, the
// export's settings, the order ("Sortierung:"), the navigator with the filter line and the
// switch for deleted records, the grid over the table component table1, and the status bar,
// which says where in the table the user is. Ctrl+F finds a value (in the order's key, or in
// the current column), F3 the next one, Ctrl+G goes to a physical record number. It wires widgets
// to the component and the export and holds no table logic: the grid's rows come from TGridModel,
// the page from exporter::ExportHtml. Owns table1, its data source and the dialogs interface
// (injectable for tests).
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>

#include <memory>

#include "app/code_page_box.h"
#include "app/color_picker.h"
#include "app/db_grid.h"
#include "app/db_navigator.h"
#include "app/dialogs.h"
#include "app/grid_model.h"
#include "dbf/component/dbf.h"
#include "export/html_export.h"

namespace app {

class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  explicit TMainForm(std::unique_ptr<TDialogs> dialogs = std::make_unique<TQtDialogs>(),
                     QWidget* parent = nullptr);
  ~TMainForm() override;

  // The open command: asks for a table and opens it.
  void OpenDataBaseBtnClick();
  // Opens FTableFileName; false when a pending change the user chose to keep prevented it.
  bool OpenTable();
  // Opens `fileName` as the open command does after its dialog; a relative name is taken
  // from the current directory.
  void OpenFile(const QString& fileName);
  // The HTML export with the settings of the controls.
  void SaveBtnClick();
  void AboutBtnClick();
  // Reopens the open table with its text read in another code page (0: the one its language
  // byte names), posting a pending change first. False when the table stayed as it was or
  // did not open again.
  bool ReopenWithCodePage(int override);
  // Shows the open table's structure (Ctrl+I, the grid header's context menu).
  void ShowStructure();
  // Posts a pending change; when that fails the user chooses: false to go back to the
  // record, true after discarding the change.
  bool PostPending();

  // The order: a tag's name (as the order box holds it), empty for physical order; the
  // current record stays current. False, with the error shown, when it cannot be chosen.
  bool SelectOrder(const QString& indexName);
  // A click on a column's header: the tag whose key is that field alone becomes the order;
  // clicked again, its descending twin if there is one, else physical order.
  void ColumnHeaderClicked(int column);
  // The filter line's expression, applied as Enter does; empty lifts the filter. A text that
  // does not compile leaves the table unfiltered and shows the parser's message beside the
  // line. False then.
  bool ApplyFilter(const QString& text);
  // Shows or hides deleted records.
  void ShowDeletedRecords(bool show);
  // Takes back the deletion of the active record.
  void RecallActiveRecord();
  // Finds `text` (Ctrl+F asks for it): in the selected index's key, from its beginning, or
  // else in the grid's current column, by its beginning and without regard to case. FindNext
  // (F3) finds the next match. False when nothing was found; the record stays then.
  bool FindValue(const QString& text);
  bool FindNext();
  // Ctrl+G: makes physical record `recNo` the active one; false, with a message, when it is
  // not shown (deleted, filtered out or not there).
  bool GoToRecordNumber(int recNo);
  QString StatusText() const;

  dbf::TDbf& Table() { return *table1; }
  TGridModel& Model() { return *FModel; }
  TDBGrid* Grid() const { return DBGrid1; }
  TDBNavigator* Navigator() const { return DBNavigator1; }
  TCodePageBox* CodePageBox() const { return FCodePageBox; }
  QComboBox* OrderBox() const { return FOrderBox; }
  QLineEdit* FilterEdit() const { return FFilterEdit; }
  QLabel* FilterError() const { return FFilterError; }
  QCheckBox* ShowDeletedCheck() const { return FShowDeletedCheck; }
  const QString& TableFileName() const { return FTableFileName; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void CreatePanel();
  // The order, filter and deleted-records controls on the navigator's row.
  void CreateBrowsePanel();
  void CreateActions();
  // Ctrl+F, F3 and Ctrl+G: ask what to find or where to go.
  void AskFind();
  void AskFindNext();
  void AskGoTo();
  // The order box lists physical order and every tag of the open table, the current one shown.
  void FillOrderBox();
  void ShowFilterError(const QString& message);
  // Shows the order's field in the header, when its key is one field.
  void ShowSortIndicator();
  // Before the order, filter or shown records change: the cell editor's text is committed
  // and a pending change posted; false when the user went back to the record.
  bool LeaveRecord();
  // The value `text` stands for: a text in the table's code page (`isText`) or a number;
  // false, with a message, when it cannot be.
  bool SearchValue(const QString& text, bool isText, dbf::TKeyValue& value);
  // Shows the message and gives the focus back to the grid.
  void ShowError(const QString& message);
  void SetMinimumSize();
  void UpdateStatus();
  void ReportLostMemos();
  exporter::TExportSettings ExportSettings() const;
  bool WritePage(const QString& path);

  std::unique_ptr<dbf::TDbf> table1;
  std::unique_ptr<db::TDataSource> DataSource1;
  std::unique_ptr<TDialogs> FDialogs;
  QString FBaseCaption;
  QString FTableFileName;

  QWidget* Panel1 = nullptr;
  QWidget* Panel2 = nullptr;
  QPushButton* OpenBtn = nullptr;
  QPushButton* SaveBtn = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* AboutBtn = nullptr;
  QLineEdit* TitleEdit = nullptr;
  QDoubleSpinBox* CellPaddingED = nullptr;
  QDoubleSpinBox* BorderWEd = nullptr;
  TColorPicker* BorderColorPicker = nullptr;
  TColorPicker* CellColorPicker = nullptr;
  QCheckBox* OpenCheck = nullptr;
  TCodePageBox* FCodePageBox = nullptr;
  TDBNavigator* DBNavigator1 = nullptr;
  TDBGrid* DBGrid1 = nullptr;
  TGridModel* FModel = nullptr;
  QLabel* FStatus = nullptr;
  QLabel* FOrderLabel = nullptr;
  QComboBox* FOrderBox = nullptr;
  QCheckBox* FShowDeletedCheck = nullptr;
  QLabel* FFilterLabel = nullptr;
  QLineEdit* FFilterEdit = nullptr;
  QLabel* FFilterError = nullptr;
  // What the last find looked for, for F3.
  QString FFindText;
  std::string FFindFields;
  dbf::TKeyValue FFindValue;
  uint8_t FFindOptions = 0;
};

}  // namespace app
