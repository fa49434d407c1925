// TMainForm, the main window: the top panel with the open, export and quit buttons, the
// export's settings, the order box ("Sortierung:"), the navigator with the switch for deleted
// records and the filter line, the grid over the table component table1, and the status bar,
// which says where in the table the user is. The order, filter, find and go-to controls are
// worked by TBrowseControls; Ctrl+F, F3 and Ctrl+G reach it. It wires widgets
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

#include "app/browse_controls.h"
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

  // Order, filter, deleted records, find and go-to (TBrowseControls).
  TBrowseControls& Browse() { return *FBrowse; }

  dbf::TDbf& Table() { return *table1; }
  TGridModel& Model() { return *FModel; }
  TDBGrid* Grid() const { return DBGrid1; }
  TDBNavigator* Navigator() const { return DBNavigator1; }
  TCodePageBox* CodePageBox() const { return FCodePageBox; }
  const QString& TableFileName() const { return FTableFileName; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void CreatePanel();
  // The order, filter and deleted-records controls on the navigator's row.
  void CreateBrowsePanel();
  void CreateActions();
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
  TBrowseControls* FBrowse = nullptr;
};

}  // namespace app
