#include "app/main_form.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QProgressDialog>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

#include "app/about_box.h"
#include "app/engine_messages.h"
#include "app/structure_dialog.h"
#include "dataset/db_str.h"
#include "dbf/table/dbf_constants.h"
#include "dbf/table/dbf_describe.h"
#include "export/dataset_source.h"
#include "export/html_export.h"
#include "export/page_target.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/format.h"

namespace app {
namespace {

constexpr int kPanelHeight = 169;
constexpr int kNavigatorPanelHeight = 25;
constexpr int kStatusBarHeight = 19;
constexpr int kPanelMargin = 8;  // right of the panel's rightmost control
constexpr int kLabelGap = 6;     // between a label and the control it names
constexpr int kGroupGap = 16;    // between groups of controls on one row
constexpr int kFilterWidth = 220;
// How long a passing message (nothing found, no index for a column) stays in the status bar.
constexpr int kPassingMessageMs = 5000;
constexpr int kMinimumGridRows = 3;  // rows the grid shows at the window's minimum size
constexpr double kMaxPixels = 1000;  // widths a page asks for at most
constexpr int64_t kProgressStep = 4096;
// Records whose memo pointers are checked at open: enough for any table a user browses by
// hand, bounded so that a huge table still opens at once.
constexpr int32_t kLostMemoScanRecords = 100000;

struct TExportCancelled {};

QString FileNamePart(const QString& path) {
  return QFileInfo(path).fileName();
}

template <typename Widget>
Widget* Place(Widget* widget, const char* name, int left, int top, int width, int height) {
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(left, top, width, height);
  return widget;
}

QLabel* PlaceLabel(QWidget* parent, const char* name, int left, int top, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->move(left, top);
  label->adjustSize();
  return label;
}

// Widths in pixels: the page writes whole pixels, so the box takes no fractions either.
QDoubleSpinBox* SpinEdit(QWidget* parent, double value) {
  auto* spin = new QDoubleSpinBox(parent);
  spin->setRange(0, kMaxPixels);
  spin->setDecimals(0);
  spin->setValue(value);
  return spin;
}

// Buttons are reached with Tab but not focused by a click, so that the keyboard stays with the
// grid (a focused button takes the arrows, and Space presses it).
void KeepFocusOff(QPushButton* button) {
  button->setFocusPolicy(Qt::TabFocus);
}

}  // namespace

TMainForm::TMainForm(std::unique_ptr<TDialogs> dialogs, QWidget* parent)
    : QMainWindow(parent),
      table1(std::make_unique<dbf::TDbf>()),
      DataSource1(std::make_unique<db::TDataSource>(table1.get())),
      FDialogs(std::move(dialogs)) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QStringLiteral("Zorvik Tabulet 1.0"));
  QFont font(QStringList{QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans")});
  font.setPixelSize(11);
  setFont(font);
  move(192, 122);
  // 870 x 640 with the frame: the client area holds the panel, 416 rows of grid and the
  // status bar.
  resize(862, kPanelHeight + 416 + kStatusBarHeight);
  setAcceptDrops(true);

  table1->SetTableName("buchungen.dbf");
  table1->SetTableLevel(4);
  table1->OnTranslate = dbf::KeepTableCodePage;
  table1->OnMemoMissing = [this](bool& openWithout) {
    openWithout = FDialogs->Confirm(
        this,
        tr("Die Memodatei der Tabelle %1 fehlt. Ohne Memos öffnen? Die Memofelder bleiben dann "
           "leer und können nicht geändert werden.")
            .arg(FileNamePart(FTableFileName)));
  };

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  CreatePanel();
  Panel1->setParent(central);
  layout->addWidget(Panel1);
  DBGrid1 = new TDBGrid(central);
  FModel = new TGridModel(*DataSource1, this);
  FModel->OnError = [this](const QString& message) { ShowError(message); };
  DBGrid1->SetGridModel(FModel);
  layout->addWidget(DBGrid1, 1);
  auto* structure = new QAction(tr("Tabellenstruktur..."), this);
  structure->setObjectName(QStringLiteral("StructureAction"));
  structure->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
  structure->setShortcutContext(Qt::WindowShortcut);
  connect(structure, &QAction::triggered, this, &TMainForm::ShowStructure);
  addAction(structure);
  QHeaderView* header = DBGrid1->horizontalHeader();
  header->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(header, &QWidget::customContextMenuRequested, this, [this, header, structure](QPoint at) {
    if (!table1->Active()) return;
    QMenu menu(this);
    menu.addAction(structure);
    menu.exec(header->mapToGlobal(at));
  });
  setCentralWidget(central);
  FBrowse = new TBrowseControls(*table1, *FModel, *DBGrid1, *FDialogs, this,
                                {FOrderBox, FShowDeletedCheck, FFilterEdit, FFilterError});
  FBrowse->OnError = [this](const QString& message) { ShowError(message); };
  FBrowse->OnNote = [this](const QString& note) {
    statusBar()->showMessage(note, kPassingMessageMs);
  };
  FBrowse->OnChanged = [this] { UpdateStatus(); };
  FBrowse->Reopen = [this] { return OpenTable(); };
  FBrowse->LeaveRecord = [this] {
    DBGrid1->CommitEdit();
    return PostPending();
  };
  CreateActions();
  DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(DBGrid1, &QWidget::customContextMenuRequested, this, [this](QPoint at) {
    const int row = DBGrid1->rowAt(at.y());
    if (!table1->Active() || !FModel->IsDeletedRow(row)) return;
    QMenu menu(this);
    QAction* recall = menu.addAction(tr("Wiederherstellen"));
    recall->setObjectName(QStringLiteral("RecallAction"));
    if (menu.exec(DBGrid1->viewport()->mapToGlobal(at)) != recall) return;
    if (FModel->SetCurrentRow(row)) FBrowse->RecallActiveRecord();
  });

  statusBar()->setObjectName(QStringLiteral("StatusBar1"));
  statusBar()->setFixedHeight(kStatusBarHeight);
  statusBar()->setSizeGripEnabled(false);
  FStatus = new QLabel(statusBar());
  FStatus->setObjectName(QStringLiteral("StatusText"));
  statusBar()->addWidget(FStatus, 1);
  connect(FModel, &TGridModel::CurrentRowChanged, this, [this] { UpdateStatus(); });
  connect(FModel, &TGridModel::WindowMoved, this, [this] { UpdateStatus(); });
  connect(FModel, &QAbstractItemModel::modelReset, this, [this] { UpdateStatus(); });

  // FormCreate
  FBaseCaption = windowTitle();
  QString appFolder = QCoreApplication::applicationDirPath();
  if (!appFolder.endsWith(u'/')) appFolder += u'/';
  table1->SetFilePath(appFolder.toStdString());
  SetMinimumSize();
  // The keyboard starts in the grid.
  DBGrid1->setFocus();
}

TMainForm::~TMainForm() {
  // The model and the navigator follow the data source: let them go before it does.
  delete FModel;
  delete DBNavigator1;
}

void TMainForm::CreatePanel() {
  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFixedHeight(kPanelHeight);
  OpenBtn = Place(new QPushButton(tr("DBF Datei Öffnen..."), Panel1), "OpenBtn", 8, 8, 177, 33);
  OpenBtn->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
  SaveBtn =
      Place(new QPushButton(tr("HTML Datei Speichern..."), Panel1), "SaveBtn", 8, 48, 177, 33);
  SaveBtn->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
  BitBtn1 = Place(new QPushButton(tr("Beenden"), Panel1), "BitBtn1", 8, 88, 177, 33);
  BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
  PlaceLabel(Panel1, "Label1", 208, 16, tr("HTML-Title:"));
  PlaceLabel(Panel1, "Label3", 208, 40, tr("Rand in der Zelle um den Text:"));
  PlaceLabel(Panel1, "Label2", 208, 64, tr("Rahmenbreite:"));
  PlaceLabel(Panel1, "Label4", 208, 88, tr("Rahmenfarbe:"));
  PlaceLabel(Panel1, "Label5", 208, 112, tr("Zellhintergrundfarbe:"));
  TitleEdit = Place(new QLineEdit(tr("Datenbank"), Panel1), "TitleEdit", 400, 16, 121, 21);
  CellPaddingED = Place(SpinEdit(Panel1, 4), "CellPaddingED", 400, 40, 81, 21);
  BorderWEd = Place(SpinEdit(Panel1, 1), "BorderWEd", 400, 64, 81, 21);
  BorderColorPicker = Place(new TColorPicker(Panel1), "BorderColorPicker", 400, 88, 120, 22);
  BorderColorPicker->SetHTMLcolor(QStringLiteral("#000000"));
  CellColorPicker = Place(new TColorPicker(Panel1), "CellColorPicker", 400, 112, 120, 22);
  CellColorPicker->SetColor(10930928);
  OpenCheck = Place(new QCheckBox(tr("HTML-Datei nach dem Erstellen öffnen"), Panel1), "OpenCheck",
                    544, 16, 209, 17);
  // As wide as its text needs in the font in use.
  OpenCheck->resize(std::max(OpenCheck->width(), OpenCheck->sizeHint().width()), 17);
  OpenCheck->setChecked(true);
  AboutBtn = Place(new QPushButton(tr("Über das Programm"), Panel1), "AboutBtn", 544, 48, 177, 33);
  AboutBtn->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
  QLabel* codePageLabel = PlaceLabel(Panel1, "Label6", 544, 96, tr("Zeichensatz:"));
  FOrderLabel = PlaceLabel(Panel1, "Label7", 544, 124, tr("Sortierung:"));
  // Both boxes start right of the wider of their labels, in any language.
  const int boxLeft =
      std::max(616, 544 + std::max(codePageLabel->width(), FOrderLabel->width()) + 1);
  FCodePageBox = Place(new TCodePageBox(Panel1), "CodePageBox", boxLeft, 92, 230, 22);
  connect(FCodePageBox, &TCodePageBox::CodePageChosen, this, &TMainForm::ReopenWithCodePage);
  FOrderBox = Place(new QComboBox(Panel1), "OrderBox", boxLeft, 120, 230, 22);
  FOrderBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  FOrderBox->setEnabled(false);

  Panel2 = new QWidget(Panel1);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setGeometry(0, kPanelHeight - kNavigatorPanelHeight, 4000, kNavigatorPanelHeight);
  DBNavigator1 = Place(new TDBNavigator(Panel2), "DBNavigator1", 8, 0, 240, 25);
  DBNavigator1->SetSource(DataSource1.get());
  DBNavigator1->ConfirmDelete = [this](const QString& question) {
    return FDialogs->Confirm(this, question);
  };
  DBNavigator1->OnError = [this](const QString& message) { ShowError(message); };

  CreateBrowsePanel();

  for (QPushButton* button : {OpenBtn, SaveBtn, BitBtn1, AboutBtn}) KeepFocusOff(button);

  connect(OpenBtn, &QPushButton::clicked, this, &TMainForm::OpenDataBaseBtnClick);
  connect(SaveBtn, &QPushButton::clicked, this, &TMainForm::SaveBtnClick);
  connect(BitBtn1, &QPushButton::clicked, this, &QWidget::close);
  connect(AboutBtn, &QPushButton::clicked, this, &TMainForm::AboutBtnClick);
}

void TMainForm::ShowError(const QString& message) {
  FDialogs->ShowError(this, message);
  // A closed message box hands the focus back to whatever had it before; the grid takes it.
  DBGrid1->setFocus();
}

void TMainForm::CreateBrowsePanel() {
  FShowDeletedCheck = new QCheckBox(tr("Gelöschte anzeigen"), Panel2);
  FShowDeletedCheck->setObjectName(QStringLiteral("ShowDeletedCheck"));
  FShowDeletedCheck->setFocusPolicy(Qt::TabFocus);
  FShowDeletedCheck->adjustSize();
  FShowDeletedCheck->move(DBNavigator1->geometry().right() + 1 + kGroupGap,
                          (kNavigatorPanelHeight - FShowDeletedCheck->height()) / 2);
  FFilterLabel = new QLabel(tr("Filter:"), Panel2);
  FFilterLabel->setObjectName(QStringLiteral("FilterLabel"));
  FFilterLabel->adjustSize();
  FFilterLabel->move(FShowDeletedCheck->geometry().right() + 1 + kGroupGap,
                     (kNavigatorPanelHeight - FFilterLabel->height()) / 2);
  FFilterEdit = new QLineEdit(Panel2);
  FFilterEdit->setObjectName(QStringLiteral("FilterEdit"));
  FFilterEdit->setPlaceholderText(tr("Ausdruck, z. B. BETRAG > 100"));
  FFilterEdit->setClearButtonEnabled(true);
  FFilterEdit->setGeometry(FFilterLabel->geometry().right() + 1 + kLabelGap, 2, kFilterWidth,
                           kNavigatorPanelHeight - 4);
  FFilterError = new QLabel(Panel2);
  FFilterError->setObjectName(QStringLiteral("FilterError"));
  FFilterError->setStyleSheet(QStringLiteral("color: #C00000;"));
  FFilterError->setGeometry(FFilterEdit->geometry().right() + 1 + kLabelGap, 0, 2000,
                            kNavigatorPanelHeight);
}

void TMainForm::CreateActions() {
  const auto add = [this](const char* name, const QString& text, const QKeySequence& keys,
                          void (TBrowseControls::*slot)()) {
    auto* action = new QAction(text, this);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, FBrowse, slot);
    addAction(action);
  };
  add("FindAction", tr("Suchen"), QKeySequence(Qt::CTRL | Qt::Key_F), &TBrowseControls::AskFind);
  add("FindNextAction", tr("Weitersuchen"), QKeySequence(Qt::Key_F3),
      &TBrowseControls::AskFindNext);
  add("GoToAction", tr("Gehe zu Datensatz"), QKeySequence(Qt::CTRL | Qt::Key_G),
      &TBrowseControls::AskGoTo);
}

// The panel's controls lie where they are placed; the window does not get narrower than the
// rightmost of them, nor lower than the panel, a few rows of grid and the status bar.
void TMainForm::SetMinimumSize() {
  int right = 0;
  for (QWidget* control : Panel1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (control != Panel2) right = std::max(right, control->geometry().right() + 1);
  // The navigator's row needs its filter line whole; the message beside it may be cut.
  right = std::max(right, FFilterEdit->geometry().right() + 1);
  Panel1->setMinimumWidth(right + kPanelMargin);
  DBGrid1->setMinimumHeight(DBGrid1->horizontalHeader()->sizeHint().height() +
                            kMinimumGridRows * DBGrid1->verticalHeader()->defaultSectionSize() +
                            2 * DBGrid1->frameWidth());
  setMinimumSize(minimumSizeHint());
}

void TMainForm::OpenDataBaseBtnClick() {
  QFileDialog dialog(this);
  SetUpOpenDialog(dialog);
  if (!FTableFileName.isEmpty()) dialog.selectFile(FTableFileName);
  const QString chosen = FDialogs->Execute(dialog);
  if (chosen.isEmpty()) return;
  OpenFile(chosen);
}

void TMainForm::OpenFile(const QString& fileName) {
  DBGrid1->CommitEdit();
  if (!PostPending()) return;
  // Another table is read in the code page its own header names, in physical order, whole.
  table1->SetCodePageOverride(0);
  if (FTableFileName != QFileInfo(fileName).absoluteFilePath() || !table1->Active()) {
    table1->Close();
    FBrowse->ForgetTable();
  }
  // A bare name means the file in the current directory, as on any command line.
  FTableFileName = QFileInfo(fileName).absoluteFilePath();
  OpenTable();
  setWindowTitle(FBaseCaption + QStringLiteral(" - [") + FileNamePart(FTableFileName) +
                 QStringLiteral("]"));
}

bool TMainForm::PostPending() {
  if (!table1->Active() || (table1->State() != db::dsEdit && table1->State() != db::dsInsert))
    return true;
  try {
    table1->Post();
    return true;
  } catch (const platform::EAbort&) {
    return false;
  } catch (const std::exception& error) {
    if (FDialogs->AskPostFailed(this, EngineText(error)) == TPostFailure::BackToRecord)
      return false;
    table1->Cancel();
    return true;
  }
}

bool TMainForm::OpenTable() {
  if (!PostPending()) return false;
  table1->Close();
  const QFileInfo info(FTableFileName);
  table1->SetFilePath(info.absolutePath().toStdString() + "/");
  table1->SetTableName(info.fileName().toStdString());
  // A table the user may not write (permissions, a read-only medium) is opened for reading.
  const std::string target = table1->TableFileName();
  table1->SetReadOnly(platform::File::Exists(target) && !platform::File::Writable(target));
  // Every refusal names the file and, where the engine can tell, what is wrong with it.
  const auto refused = [&](const QString& why) {
    ShowError(tr("Die Tabelle %1 kann nicht geöffnet werden: %2")
                  .arg(QString::fromStdString(target), why));
  };
  // The grid reads its rows once the lost memos have been counted: reading a memo lets the
  // memo file learn its size afresh, past what the count looks at.
  DataSource1->SetEnabled(false);
  try {
    table1->Open();
  } catch (const platform::EAbort&) {
    // The window asks nothing that declines an open: the engine gave up on a header whose
    // lengths are 0.
    refused(tr("ihr Dateikopf nennt eine Kopf- oder Satzlänge von 0."));
  } catch (const platform::EDbfInvalidFile& error) {
    refused(EngineText(error) + u' ' + EngineText(error.Reason()));
  } catch (const std::exception& error) {
    refused(EngineText(error));
  }
  if (table1->Active()) ReportLostMemos();
  if (table1->Active()) {
    FModel->SetMemosUnavailable(table1->DbfFile()->MemosUnavailable());
    FModel->SetTextCodePage(table1->DbfFile()->UseCodePage());
  }
  DataSource1->SetEnabled(true);
  UpdateStatus();
  if (table1->Active())
    FCodePageBox->ShowTable(*table1);
  else
    FCodePageBox->ShowNoTable();
  FBrowse->TableOpened();
  return table1->Active();
}

// Memos a damaged memo file lost are said once at open, not left as silently empty cells.
void TMainForm::ReportLostMemos() {
  const dbf::TLostMemos lost = dbf::CountLostMemos(*table1->DbfFile(), kLostMemoScanRecords);
  if (lost.Pointers == 0) return;
  QString text = tr("Die Memodatei %1 ist beschädigt: %2 Memos in %3 Datensätzen zeigen hinter "
                    "ihr Ende; ihre Zellen bleiben leer.")
                     .arg(QString::fromStdString(table1->DbfFile()->MemoFileName()))
                     .arg(lost.Pointers)
                     .arg(lost.Records);
  if (!lost.Complete)
    text += u' ' + tr("(Geprüft wurden die ersten %1 Datensätze.)").arg(kLostMemoScanRecords);
  ShowError(text);
}

bool TMainForm::ReopenWithCodePage(int override) {
  if (!table1->Active() || override == table1->CodePageOverride()) return false;
  DBGrid1->CommitEdit();
  if (!PostPending()) {
    FCodePageBox->Select(table1->CodePageOverride());
    return false;
  }
  const int recNo = table1->IsEmpty() ? 0 : table1->RecNo();
  const int previous = table1->CodePageOverride();
  table1->SetCodePageOverride(override);
  if (!OpenTable()) {
    table1->SetCodePageOverride(previous);
    OpenTable();
    return false;
  }
  if (recNo > 0) {
    try {
      table1->SetRecNo(recNo);
    } catch (const std::exception& error) {
      ShowError(EngineText(error));
    }
  }
  return true;
}

exporter::TExportSettings TMainForm::ExportSettings() const {
  exporter::TExportSettings settings;
  settings.Title = TitleEdit->text().toStdString();
  settings.CellPadding = CellPaddingED->value();
  settings.BorderWidth = BorderWEd->value();
  settings.BorderColor = BorderColorPicker->HTMLcolor().toStdString();
  settings.CellColor = CellColorPicker->HTMLcolor().toStdString();
  return settings;
}

void TMainForm::SaveBtnClick() {
  QFileDialog dialog(this);
  SetUpSaveDialog(dialog);
  const QString path = FDialogs->Execute(dialog);
  if (path.isEmpty()) return;
  if (!table1->Active()) {
    ShowError(EngineText(db::SDataSetClosed));
    return;
  }
  const std::string table = table1->TableFileName();
  if (const std::string own = exporter::TableFileReplacedBy(path.toStdString(), table);
      !own.empty()) {
    ShowError(
        tr("Die Seite würde die Tabellendatei %1 überschreiben.").arg(QString::fromStdString(own)));
    return;
  }
  DBGrid1->CommitEdit();
  if (!PostPending()) return;
  if (WritePage(path) && OpenCheck->isChecked()) FDialogs->OpenDocument(path);
}

// Writes the page; a page that could not be written completely is removed and reported.
bool TMainForm::WritePage(const QString& path) {
  QProgressDialog progress(tr("HTML-Datei wird geschrieben..."), tr("Abbrechen"), 0, 100, this);
  progress.setObjectName(QStringLiteral("ExportProgress"));
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(500);
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  int64_t nextReport = 0;
  const auto report = [&](int64_t done, int64_t total) {
    if (done < nextReport) return;
    nextReport = done + kProgressStep;
    if (total > 0) progress.setValue(static_cast<int>(done * 100 / total));
    QCoreApplication::processEvents();
    if (progress.wasCanceled()) throw TExportCancelled();
  };
  bool written = false;
  // The walk moves the dataset; the user's record is current again afterwards.
  const db::TBookmark current = table1->GetBookmark();
  table1->DisableControls();
  try {
    exporter::TDataSetSource source(*table1, table1->DbfFile()->UseCodePage());
    exporter::ExportHtml(source, ExportSettings(), path.toStdString(), report);
    written = true;
  } catch (const TExportCancelled&) {
  } catch (const std::exception& error) {
    ShowError(EngineText(error));
  }
  try {
    table1->GotoBookmark(current);
  } catch (const std::exception& error) {
    ShowError(EngineText(error));
  }
  table1->EnableControls();
  if (!written) QFile::remove(path);
  return written;
}

void TMainForm::AboutBtnClick() {
  TAboutBox box(this);
  FDialogs->RunModal(box);
}

void TMainForm::ShowStructure() {
  if (!table1->Active()) return;
  TStructureDialog dialog(*table1, this);
  FDialogs->RunModal(dialog);
}

void TMainForm::UpdateStatus() {
  if (!table1->Active()) {
    FStatus->clear();
    return;
  }
  // The status bar's parts stand two blanks apart.
  const QString gap = QStringLiteral("  ");
  QString text = FBrowse->StatusText();
  if (!text.isEmpty()) text += gap;
  text += tr("Level %1").arg(table1->TableLevel()) + gap +
          tr("Codepage %1").arg(table1->DbfFile()->UseCodePage());
  if (table1->DbfFile()->MemosUnavailable())
    text += gap + tr("Memodatei fehlt: Memos nicht verfügbar");
  if (table1->ReadOnly())
    text += gap + tr("Nur lesen: die Datei ist schreibgeschützt");
  else if (table1->ReadsForeignCodePage())
    text += gap + tr("Nur lesen: der gewählte Zeichensatz ist nicht der der Tabelle");
  if (const QString stale = StaleCountText(*table1->DbfFile()); !stale.isEmpty())
    text += gap + tr("Achtung: %1").arg(stale);
  FStatus->setText(text);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  DBGrid1->CommitEdit();
  if (!PostPending()) {
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.size() == 1 && urls.front().isLocalFile() &&
      urls.front().toLocalFile().endsWith(QStringLiteral(".dbf"), Qt::CaseInsensitive))
    event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
  OpenFile(event->mimeData()->urls().front().toLocalFile());
  event->acceptProposedAction();
}

}  // namespace app
