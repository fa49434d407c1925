// The real window on the offscreen platform; the tests answer every dialog.
#include <sys/stat.h>
#include <unistd.h>
#include <climits>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include "app/about_box.h"
#include "app/main_form.h"
#include "app/structure_dialog.h"
#include "app_fixture.h"
#include "dbf/base/dbf_lang.h"
#include "dbf/index/dbf_idxfile.h"
#include "dbf/table/dbf_dbffile.h"
#include "export/dataset_source.h"
#include "export/html_export.h"
#include "platform/settings.h"
#include "support/dbf_builder.h"

namespace {

using apptest::TFakeDialogs;

// True when the cell at `index` shows more than its background.
bool PaintsText(app::TDBGrid& grid, const QModelIndex& index) {
  // The viewport is grabbed as rendered now, so the check sees what the grid actually painted
  // rather than what its model returns.
  const QImage image = grid.viewport()->grab().toImage();
  const QRect cell = grid.visualRect(index);
  // A cell scrolled out of view has an empty rectangle; it counts as not painted instead of
  // sampling no pixels.
  if (cell.isEmpty()) return false;
  QSet<QRgb> colours;
  // QRect's right() and bottom() are the last pixels inside the cell, so the loops leave out the
  // cell's rightmost column and bottom line.
  for (int x = cell.left(); x < cell.right(); ++x)
    for (int y = cell.top(); y < cell.bottom(); ++y) colours.insert(image.pixel(x, y));
  // One or two distinct colours are taken as plain background; a third distinct colour is taken as
  // drawn text.
  return colours.size() > 2;
}

// Each private slot is one Qt Test case, and init and cleanup run around every one, so each case
// starts with a new shown window, new TFakeDialogs and a fresh copy of the sample table.
class MainFormTest : public QObject {
  Q_OBJECT

 private slots:
  // Builds the form around the dialogs object: the raw pointer is taken before the unique_ptr is
  // moved into the form, which then owns it, so FDialogs stays usable until cleanup resets FForm.
  void init() {
    auto dialogs = std::make_unique<TFakeDialogs>();
    FDialogs = dialogs.get();
    FForm = std::make_unique<app::TMainForm>(std::move(dialogs));
    // Shown so that layout, geometry, focus and grabs reflect a laid-out window on the offscreen
    // platform.
    FForm->show();
    FDir = std::make_unique<QTemporaryDir>();  // each test gets the sample as shipped
    // FTable is the path of the copied sample table inside the new temporary directory.
    FTable = apptest::CopySample(*FDir);
  }
  // Only the form is destroyed here; FDir is replaced in the next init, which removes the previous
  // directory and its files then.
  void cleanup() { FForm.reset(); }

  // Every named control is checked against a fixed rectangle and, for buttons, its text; then the
  // navigator's tooltips; then that extra window height goes to the grid.
  void LaysOutEveryControl() {
    QCOMPARE(FForm->windowTitle(), QStringLiteral("Zorvik Tabulet 1.0"));
    struct Control {
      const char* name;
      QRect geometry;  // the width is the least one for controls whose text sets it
      const char* text;
    };
    const Control controls[] = {
        {"OpenBtn", {8, 8, 177, 33}, "DBF Datei Öffnen..."},
        {"SaveBtn", {8, 48, 177, 33}, "HTML Datei Speichern..."},
        {"BitBtn1", {8, 88, 177, 33}, "Beenden"},
        {"AboutBtn", {544, 48, 177, 33}, "Über das Programm"},
        {"TitleEdit", {400, 16, 121, 21}, nullptr},
        {"CellPaddingED", {400, 40, 81, 21}, nullptr},
        {"BorderWEd", {400, 64, 81, 21}, nullptr},
        {"BorderColorPicker", {400, 88, 120, 22}, nullptr},
        {"CellColorPicker", {400, 112, 120, 22}, nullptr},
        {"OpenCheck", {544, 16, 209, 17}, "HTML-Datei nach dem Erstellen öffnen"},
        {"DBNavigator1", {8, 0, 240, 25}, nullptr},
        {"CodePageBox", {616, 92, 230, 22}, nullptr},
    };
    for (const Control& c : controls) {
      // Looked up by object name; QVERIFY2 fails with that name if the form has no such child.
      auto* widget = FForm->findChild<QWidget*>(QString::fromLatin1(c.name));
      QVERIFY2(widget, c.name);
      // OpenCheck's width follows its text and font, so only its position must match exactly and
      // its width is a lower bound; every other control is compared as a whole rectangle.
      if (widget->objectName() == QStringLiteral("OpenCheck")) {
        QCOMPARE(widget->pos(), c.geometry.topLeft());
        QVERIFY(widget->width() >= c.geometry.width());
      } else {
        QCOMPARE(widget->geometry(), c.geometry);
      }
      // Only buttons with a text in the table have it compared; edits, pickers, the navigator and
      // the code page box are checked for geometry only.
      if (auto* button = qobject_cast<QAbstractButton*>(widget); button && c.text)
        QCOMPARE(button->text(), QString::fromUtf8(c.text));
    }
    // Panel height and grid top are both 169, so the grid begins directly below the panel.
    QCOMPARE(FForm->findChild<QWidget*>(QStringLiteral("Panel1"))->height(), 169);
    QCOMPARE(FForm->Grid()->geometry().top(), 169);
    const char* hints[] = {"Erster Datensatz",     "Vorheriger Datensatz", "Nächster Datensatz",
                           "Letzter Datensatz",    "Datensatz einfügen",   "Datensatz löschen",
                           "Datensatz bearbeiten", "Änderung speichern",   "Änderung verwerfen",
                           "Daten aktualisieren"};
    // The test requires the ten TNavigateBtn values 0 to 9 to follow the order of hints: first,
    // prior, next, last, insert, delete, edit, post, cancel, refresh.
    for (int i = 0; i < 10; ++i)
      QCOMPARE(FForm->Navigator()->Button(static_cast<app::TNavigateBtn>(i))->toolTip(),
               QString::fromUtf8(hints[i]));
    const int gridHeight = FForm->Grid()->height();
    // 100 more pixels of window height must all go to the grid; QTRY_COMPARE waits until the
    // resize has been laid out.
    FForm->resize(FForm->width() + 100, FForm->height() + 100);
    QTRY_COMPARE(FForm->Grid()->height(), gridHeight + 100);
  }

  void OpensTheSampleAndShowsItsFirstRow() {
    // Files queues the answer for the next file dialog, so OpenDataBaseBtnClick receives FTable as
    // if the user had picked it.
    FDialogs->Files << FTable;
    FForm->OpenDataBaseBtnClick();
    // Exactly one dialog was shown, recorded by its object name.
    QCOMPARE(FDialogs->DialogNames, QStringList{QStringLiteral("OpenDialog1")});
    QCOMPARE(FForm->windowTitle(), QStringLiteral("Zorvik Tabulet 1.0 - [buchungen.dbf]"));
    QVERIFY(FForm->Table().Active());
    // StoredTexts reads the table back from disk as texts per record and field; here record 0,
    // field 2 is compared with the grid's first row.
    const auto stored = apptest::StoredTexts(FTable);
    app::TDBGrid& grid = *FForm->Grid();
    QCOMPARE(grid.model()->index(0, 2).data().toString(), stored[0][2]);
    // The grab shows row 0's cells drawn: more than background inside the first row.
    QCoreApplication::processEvents();
    const QImage image = FForm->grab().toImage();
    // visualRect is in viewport coordinates; the viewport's offset inside the form moves it onto
    // the form's own grab.
    const QRect cell = grid.visualRect(grid.model()->index(0, 2))
                           .translated(grid.viewport()->mapTo(FForm.get(), QPoint(0, 0)));
    QVERIFY(!cell.isEmpty());
    QSet<QRgb> colours;
    // The same colour count as PaintsText, but taken from the whole form's image.
    for (int x = cell.left(); x < cell.right(); ++x)
      for (int y = cell.top(); y < cell.bottom(); ++y) colours.insert(image.pixel(x, y));
    QVERIFY2(colours.size() > 2, "the first row's text cell is blank");
    // The status counts from 1 and names the total: the sample holds 50 records.
    QVERIFY(FForm->findChild<QLabel*>(QStringLiteral("StatusText"))
                ->text()
                .startsWith(QStringLiteral("Datensatz 1 von 50")));
  }

  void NavigatesEditsInsertsAndDeletes() {
    FForm->OpenFile(FTable);
    app::TDBNavigator& nav = *FForm->Navigator();
    dbf::TDbf& table = FForm->Table();
    // On the first record there is nothing before it, so Prior is disabled.
    QVERIFY(!nav.Button(app::nbPrior)->isEnabled());
    nav.BtnClick(app::nbNext);
    // Grid rows count from 0 and RecNo from 1; after Next the current grid row is RecNo - 1.
    QCOMPARE(FForm->Grid()->currentIndex().row(), table.RecNo() - 1);
    nav.BtnClick(app::nbLast);
    QVERIFY(!nav.Button(app::nbNext)->isEnabled());
    nav.BtnClick(app::nbFirst);
    // Down in the grid moves the dataset as well: from record 1 back on First to record 2.
    QTest::keyClick(FForm->Grid(), Qt::Key_Down);
    QCOMPARE(table.RecNo(), 2);

    const int text = table.FieldByName("TEXT").Index();
    // setData on row 1, the active record, puts the table into edit, which enables Post.
    QVERIFY(FForm->Model().setData(FForm->Model().index(1, text), QStringLiteral("geändert")));
    QVERIFY(nav.Button(app::nbPost)->isEnabled());
    nav.BtnClick(app::nbPost);
    // After Post the table is back in browse and the new text is in the file, as read back by
    // StoredTexts.
    QCOMPARE(table.State(), db::dsBrowse);
    QCOMPARE(apptest::StoredTexts(FTable)[1][static_cast<size_t>(text)],
             QStringLiteral("geändert"));

    const int records = static_cast<int>(apptest::StoredTexts(FTable).size());
    // Insert enters insert state; Cancel right after leaves the stored records as they were.
    nav.BtnClick(app::nbInsert);
    QCOMPARE(table.State(), db::dsInsert);
    nav.BtnClick(app::nbCancel);
    // ConfirmAnswer is what TFakeDialogs returns to the next question; false declines the delete,
    // and Questions records the text that was asked.
    FDialogs->ConfirmAnswer = false;
    nav.BtnClick(app::nbDelete);
    QCOMPARE(FDialogs->Questions, QStringList{QStringLiteral("Datensatz löschen?")});
    // Declined: the file lists as many records as before.
    QCOMPARE(static_cast<int>(apptest::StoredTexts(FTable).size()), records);
    FDialogs->ConfirmAnswer = true;
    // Confirmed: StoredTexts then lists one record fewer, and no error was reported along the way.
    nav.BtnClick(app::nbDelete);
    QCOMPARE(static_cast<int>(apptest::StoredTexts(FTable).size()), records - 1);
    QVERIFY(FDialogs->Errors.isEmpty());
  }

  void CancelledOrInvalidOpen() {
    FForm->OpenFile(FTable);
    const QString caption = FForm->windowTitle();
    // No file is queued in FDialogs here, so the dialog returns none; the caption and the open
    // table must stay.
    FForm->OpenDataBaseBtnClick();  // cancelled: nothing changes
    QCOMPARE(FForm->windowTitle(), caption);
    QVERIFY(FForm->Table().Active());

    // A file holding only a few text bytes, not a table.
    const QString bad = FDir->filePath(QStringLiteral("kaputt.dbf"));
    QFile file(bad);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a table");
    file.close();
    FDialogs->Files << bad;
    FForm->OpenDataBaseBtnClick();
    // The caption names the file although the open failed; the table is closed, one error is shown
    // and the grid has no rows.
    QCOMPARE(FForm->windowTitle(), QStringLiteral("Zorvik Tabulet 1.0 - [kaputt.dbf]"));
    QVERIFY(!FForm->Table().Active());
    QCOMPARE(FDialogs->Errors.size(), 1);
    QCOMPARE(FForm->Grid()->model()->rowCount(), 0);
  }

  void PendingEditIsPostedBeforeAnotherTableOpens() {
    QTemporaryDir other;
    // A second copy of the sample in another directory, with the same fields as the first.
    const QString second = apptest::CopySample(other);
    FForm->OpenFile(FTable);
    const int text = FForm->Table().FieldByName("TEXT").Index();
    // An edit left pending on record 1 of the first table, never posted by the test.
    QVERIFY(FForm->Model().setData(FForm->Model().index(0, text), QStringLiteral("vorher")));
    FForm->OpenFile(second);
    // FilePathFull is the table's directory with a trailing slash, so this proves the second copy
    // is the open table.
    QCOMPARE(QString::fromStdString(FForm->Table().FilePathFull()),
             QDir(other.path()).absolutePath() + u'/');
    // The pending text reached the first table's file, so OpenFile posted it before switching
    // tables.
    QCOMPARE(apptest::StoredTexts(FTable)[0][static_cast<size_t>(text)], QStringLiteral("vorher"));
  }

  void FailedPostIsOfferedBackToTheUser() {
    FForm->OpenFile(FTable);
    dbf::TDbf& table = FForm->Table();
    // Edit is started on the dataset directly, without the grid.
    table.Edit();
    table.FieldByName("BELEGNR").SetAsInteger(4242);
    // Another holder of the record's lock makes the post fail.
    table.BeforePost = [](db::TDataSet&) { throw platform::EDbfError("Record locked."); };
    // PostAnswer is the answer TFakeDialogs gives when a post fails; BackToRecord keeps the edit,
    // so close is refused and the table stays in edit.
    FDialogs->PostAnswer = app::TPostFailure::BackToRecord;
    QVERIFY(!FForm->close());
    QCOMPARE(FDialogs->Errors, QStringList{QStringLiteral("Datensatz gesperrt.")});
    QCOMPARE(table.State(), db::dsEdit);
    // Discard drops the change and lets close go ahead; record 1's first field keeps its stored
    // 1001, not 4242.
    FDialogs->PostAnswer = app::TPostFailure::Discard;
    QVERIFY(FForm->close());
    QCOMPARE(apptest::StoredTexts(FTable)[0][0], QStringLiteral("1001"));
    table.BeforePost = nullptr;
  }

  void ExportsWithTheControlsSettings() {
    FForm->OpenFile(FTable);
    // A title with "<" and a non-ASCII letter, so the byte comparison below also covers how the
    // page writes such text.
    FForm->findChild<QLineEdit*>(QStringLiteral("TitleEdit"))->setText(QStringLiteral("Büro <1>"));
    // The box takes whole pixels, as the page writes them.
    FForm->findChild<QDoubleSpinBox*>(QStringLiteral("CellPaddingED"))->setValue(2.9);
    // The spin box has no decimals (checked in NumbersShowTheirDefinedDecimals), so 2.9 becomes 3.
    QCOMPARE(FForm->findChild<QDoubleSpinBox*>(QStringLiteral("CellPaddingED"))->value(), 3.0);
    // Given in lower case to the picker; the reference settings use "#FF0000" and both pages must
    // still be equal byte for byte.
    FForm->findChild<app::TColorPicker*>(QStringLiteral("BorderColorPicker"))
        ->SetHTMLcolor(QStringLiteral("#ff0000"));
    // Unchecked, so the saved page is not handed to FDialogs->Opened.
    FForm->findChild<QCheckBox*>(QStringLiteral("OpenCheck"))->setChecked(false);
    const QString page = FDir->filePath(QStringLiteral("seite.htm"));
    FDialogs->Files << page;
    FForm->SaveBtnClick();
    QVERIFY(FDialogs->Errors.isEmpty());
    QVERIFY(FDialogs->Opened.isEmpty());

    // The same page through the component and the export, settings given directly.
    const QString expected = FDir->filePath(QStringLiteral("erwartet.htm"));
    // OpenComponent opens the table apart from the form; the source reads it in the code page the
    // file itself uses.
    auto table = apptest::OpenComponent(FTable);
    exporter::TDataSetSource source(*table, table->DbfFile()->UseCodePage());
    // Fields not set keep their defaults, which must equal what the form's untouched controls
    // give, such as border width and cell colour.
    exporter::TExportSettings settings;
    settings.Title = "Büro <1>";
    settings.CellPadding = 3;
    settings.BorderColor = "#FF0000";
    exporter::ExportHtml(source, settings, expected.toStdString());
    QFile a(page), b(expected);
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    // Equal files show the form passed its controls' values to the export unchanged.
    QCOMPARE(a.readAll(), b.readAll());

    // Checked now: after saving, the page path is added to Opened.
    FForm->findChild<QCheckBox*>(QStringLiteral("OpenCheck"))->setChecked(true);
    FDialogs->Files << page;
    FForm->SaveBtnClick();
    QCOMPARE(FDialogs->Opened, QStringList{page});
    // A page that would replace the table is refused and the table stays.
    FDialogs->Files << FTable;
    FForm->SaveBtnClick();
    QCOMPARE(FDialogs->Errors.size(), 1);
    QVERIFY(apptest::StoredTexts(FTable).size() > 0);

    // Cancel in the progress dialog: no page is left behind and nothing is opened.
    const QString cancelled = FDir->filePath(QStringLiteral("abgebrochen.htm"));
    FDialogs->Files << cancelled;
    bool found = false;
    // A zero-delay timer runs once the save's progress dialog processes events; it finds that
    // dialog by object name and cancels it.
    QTimer::singleShot(0, FForm.get(), [&] {
      auto* progress = FForm->findChild<QProgressDialog*>(QStringLiteral("ExportProgress"));
      found = progress != nullptr;
      if (progress) progress->cancel();
    });
    FForm->SaveBtnClick();
    QVERIFY(found);
    // Cancelled: no file at that path, Opened still holds only the earlier page, and the error
    // count is still the one from the refused save.
    QVERIFY(!QFile::exists(cancelled));
    QCOMPARE(FDialogs->Opened, QStringList{page});
    QCOMPARE(FDialogs->Errors.size(), 1);
  }

  void CodePageBoxReopensTheTableInTheChosenCodePage() {
    const QString russian = QStringLiteral("Привет, как дела у тебя сегодня");
    // Writes 12 records, each holding the phrase encoded in codePage, with languageId as the
    // header's language byte.
    const auto cyrillicTable = [&](const char* name, int codePage, uint8_t languageId) {
      const std::string bytes = platform::FromUtf8(codePage, russian.toStdString());
      // One character field TEXT, 40 long.
      testing_util::DbfBuilder builder(0x03, {{"TEXT", 'C', 40}}, languageId);
      for (int i = 0; i < 12; ++i) builder.Record({bytes});
      const QString path = FDir->filePath(QString::fromLatin1(name));
      builder.Write(path.toStdString());
      return path;
    };
    // The text shown in the first row and first column.
    const auto cellText = [&] { return FForm->Model().index(0, 0).data().toString(); };
    // The phrase's 866 bytes as another code page would decode them.
    const auto asRead = [&](int codePage) {
      return QString::fromStdString(
          platform::ToUtf8(codePage, platform::FromUtf8(866, russian.toStdString())));
    };
    app::TCodePageBox& box = *FForm->CodePageBox();
    auto* status = FForm->findChild<QLabel*>(QStringLiteral("StatusText"));

    // The language byte names 866: "Automatisch" reads it so; 1251 reads the bytes otherwise.
    FForm->OpenFile(cyrillicTable("dos.dbf", 866, dbf::LangIdFromCodePage(866, 0x0419, false)));
    // Entry data 0 is the automatic choice; its text names the code page taken from the header.
    QCOMPARE(box.currentData().toInt(), 0);
    QCOMPARE(box.currentText(), QStringLiteral("Automatisch (866)"));
    QCOMPARE(cellText(), russian);
    // A pending edit on record 3, left open while the code page changes.
    QVERIFY(FForm->Model().setData(FForm->Model().index(2, 0), QStringLiteral("Мир")));
    // Choosing 1251 reopens the table under it; the same stored bytes now read as 1251 text.
    box.setCurrentIndex(box.findData(1251));
    QVERIFY(FForm->Table().Active());
    QCOMPARE(FForm->Table().DbfFile()->UseCodePage(), 1251);
    QCOMPARE(cellText(), asRead(1251));
    QVERIFY(status->text().contains(QStringLiteral("Codepage 1251")));
    // The pending edit was posted before the table was reopened, in the old code page.
    QCOMPARE(FForm->Model().index(2, 0).data().toString(),
             QString::fromStdString(platform::ToUtf8(1251, platform::FromUtf8(866, "Мир"))));
    // The edit was encoded in 866 before the reopen, so it now shows as those bytes read in 1251,
    // and the current record is still 3.
    QCOMPARE(FForm->Table().RecNo(), 3);
    // Under a code page the header does not name the table is for reading only.
    QVERIFY(!FForm->Model().setData(FForm->Model().index(2, 0), QStringLiteral("x")));
    // Back to automatic: the phrase reads correctly and cells can be edited again.
    box.setCurrentIndex(box.findData(0));
    QCOMPARE(cellText(), russian);
    // A change that cannot be posted, kept by the user: the table and the box stay as they are.
    QVERIFY(FForm->Model().setData(FForm->Model().index(2, 0), QStringLiteral("x")));
    // With an edit pending on record 3, every post fails, so the switch to 1251 cannot post first.
    FForm->Table().BeforePost = [](db::TDataSet&) { throw platform::EDbfError("Record locked."); };
    box.setCurrentIndex(box.findData(1251));
    QCOMPARE(FDialogs->Errors, QStringList{QStringLiteral("Datensatz gesperrt.")});
    // The refused switch puts the box back on automatic, the code page stays 866 and the edit
    // stays open.
    QCOMPARE(box.currentData().toInt(), 0);
    QCOMPARE(FForm->Table().DbfFile()->UseCodePage(), 866);
    QCOMPARE(FForm->Table().State(), db::dsEdit);
    FForm->Table().BeforePost = nullptr;
    // The failing hook is cleared and the edit cancelled, so opening the next table meets no
    // failing post.
    FForm->Table().Cancel();
    FDialogs->Errors.clear();
    // Another table starts over with its own code page.
    FForm->OpenFile(FTable);
    // A new table resets the box to automatic; the sample reads as 1252.
    QCOMPARE(box.currentData().toInt(), 0);
    QCOMPARE(FForm->Table().DbfFile()->UseCodePage(), 1252);

    // A table naming no code page: the detector's guess is offered first.
    FForm->OpenFile(cyrillicTable("ohne.dbf", 1251, 0));
    // The detector's guess is inserted at index 0, marked "(erkannt)", while the selected entry is
    // still the automatic one.
    QCOMPARE(box.itemData(0).toInt(), 1251);
    QVERIFY(box.itemText(0).endsWith(QStringLiteral("(erkannt)")));
    QCOMPARE(box.currentData().toInt(), 0);
    // Choosing the guess reads the phrase back unchanged, with no error.
    box.setCurrentIndex(0);
    QCOMPARE(cellText(), russian);
    QVERIFY(FDialogs->Errors.isEmpty());
  }

  void StructureDialogListsTheSamplesFields() {
    FForm->activateWindow();  // shortcuts reach the active window only
    QVERIFY(QTest::qWaitForWindowActive(FForm.get()));
    QTest::keyClick(FForm.get(), Qt::Key_I, Qt::ControlModifier);  // no table: nothing shown
    QVERIFY(FDialogs->DialogNames.isEmpty());
    FForm->OpenFile(FTable);
    // Sent to the grid; the form's shortcut still reaches it because the form is the active
    // window.
    QTest::keyClick(FForm->Grid(), Qt::Key_I, Qt::ControlModifier);
    QCOMPARE(FDialogs->DialogNames, QStringList{QStringLiteral("StructureDialog")});
    // Each entry: field name, stored type letter, field type, length and decimals, in the table's
    // field order.
    const QStringList expected = {
        "BELEGNR N ftFloat 6 0", "DATUM D ftDate 8 0",      "TEXT C ftString 40 0",
        "SOLL N ftSmallint 4 0", "HABEN N ftSmallint 4 0",  "BETRAG N ftFloat 12 2",
        "STEUER N ftFloat 5 1",  "BEZAHLT L ftBoolean 1 0", "NOTIZ M ftMemo 10 0"};
    QCOMPARE(FDialogs->StructureFields, expected);

    // A real dialog built on the open table, to read its labels; TFakeDialogs only records what is
    // shown.
    app::TStructureDialog dialog(FForm->Table());
    const auto value = [&](const char* name) {
      return dialog.findChild<QLabel*>(QString::fromLatin1(name))->text();
    };
    QCOMPARE(value("Level"), QStringLiteral("dBASE IV (Level 4), Versionsbyte 0x8B"));
    QCOMPARE(value("CodePage"), QStringLiteral("1252 – Westeuropäisch (Windows)"));
    QCOMPARE(value("Driver"), QStringLiteral("0x61"));
    QCOMPARE(value("Records"), QStringLiteral("50"));
    QCOMPARE(value("MemoFile"), QStringLiteral("buchungen.dbt"));
    // With the memo file deleted, a newly built dialog marks it missing; the first dialog's labels
    // are not read again.
    QFile::remove(FDir->filePath(QStringLiteral("buchungen.dbt")));
    app::TStructureDialog withoutMemo(FForm->Table());
    QCOMPARE(withoutMemo.findChild<QLabel*>(QStringLiteral("MemoFile"))->text(),
             QStringLiteral("buchungen.dbt (fehlt)"));
    // Collects the texts of every line in the index tag list.
    const auto tagTexts = [](const app::TStructureDialog& shown) {
      QStringList texts;
      const auto* list = shown.findChild<QListWidget*>(QStringLiteral("IndexTagList"));
      for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
      return texts;
    };
    // The sample has no index, so the list holds the single entry "keine".
    QCOMPARE(tagTexts(dialog), QStringList{QStringLiteral("keine")});

    // The tags of the production index, with their keys and what they keep.
    QTemporaryDir indexedDir;
    const QString indexed = apptest::CopySample(indexedDir);
    {
      // The copy is opened exclusively to add two tags; leaving the scope closes it before the
      // form opens the same file.
      dbf::TDbfFile file(indexed.toStdString());
      file.SetMode(dbf::pfExclusiveOpen);
      file.Open();
      // The unique and descending options show in the dialog as "(eindeutig)" and "(absteigend)",
      // both tags in buchungen.mdx.
      file.OpenIndex("BELEG", "BELEGNR", dbf::ixUnique, true);
      file.OpenIndex("TEXT", "UPPER(TEXT)", dbf::ixDescending, true);
    }
    FForm->OpenFile(indexed);
    app::TStructureDialog withTags(FForm->Table());
    QCOMPARE(tagTexts(withTags),
             (QStringList{QStringLiteral("buchungen.mdx — BELEG: BELEGNR (eindeutig)"),
                          QStringLiteral("buchungen.mdx — TEXT: UPPER(TEXT) (absteigend)")}));
  }

  void DownOnTheLastRowAppendsARecord() {
    FForm->OpenFile(FTable);
    dbf::TDbf& table = FForm->Table();
    app::TDBGrid& grid = *FForm->Grid();
    const int stored = static_cast<int>(apptest::StoredTexts(FTable).size());
    // The grid's row count before the append, used for the bound below.
    const int rows = grid.model()->rowCount();
    FForm->Navigator()->BtnClick(app::nbLast);
    // Down on the last record starts an insert instead of moving.
    QTest::keyClick(&grid, Qt::Key_Down);
    QCOMPARE(table.State(), db::dsInsert);
    // The new record is the window's last row; the window does not grow past the view.
    const int last = grid.model()->rowCount() - 1;
    // The model holds at most one row more than before or as many as fit, since the grid shows a
    // window of records, not all of them.
    QVERIFY(grid.model()->rowCount() <= std::max(rows + 1, grid.RowsThatFit()));
    QCOMPARE(grid.currentIndex().row(), last);
    // The new record's row header is "*".
    QCOMPARE(grid.model()->headerData(last, Qt::Vertical).toString(), QStringLiteral("*"));
    // A new record not yet changed stays the only one.
    QTest::keyClick(&grid, Qt::Key_Down);
    QCOMPARE(grid.currentIndex().row(), last);
    QCOMPARE(table.State(), db::dsInsert);
    // A changed one is posted, and the next Down appends after it.
    const int text = table.FieldByName("TEXT").Index();
    // Once changed, the next Down posts it to the file and starts another insert.
    QVERIFY(FForm->Model().setData(FForm->Model().index(last, text), QStringLiteral("neu")));
    QTest::keyClick(&grid, Qt::Key_Down);
    QCOMPARE(table.State(), db::dsInsert);
    const auto texts = apptest::StoredTexts(FTable);
    QCOMPARE(static_cast<int>(texts.size()), stored + 1);
    QCOMPARE(texts.back()[static_cast<size_t>(text)], QStringLiteral("neu"));
    // Cancel drops only the second insert; the posted one stays current.
    FForm->Navigator()->BtnClick(app::nbCancel);
    // The posted record stays in view, the active one.
    const int current = grid.currentIndex().row();
    QCOMPARE(grid.model()->index(current, text).data().toString(), QStringLiteral("neu"));
    // Its header marks the active row and shows 51, the record after the sample's 50.
    QCOMPARE(grid.model()->headerData(current, Qt::Vertical).toString(),
             QStringLiteral("\u25B6 51"));
    // A table opened read-only gets no new row, and no message for the key.
    table.Close();
    // Reopened read-only: Down on the last record stays in browse and reports nothing.
    table.SetReadOnly(true);
    table.Open();
    FForm->Navigator()->BtnClick(app::nbLast);
    QTest::keyClick(&grid, Qt::Key_Down);
    QCOMPARE(table.State(), db::dsBrowse);
    QVERIFY(FDialogs->Errors.isEmpty());
  }

  void MemoCellIsEditedWholeAndStored() {
    FForm->OpenFile(FTable);
    dbf::TDbf& table = FForm->Table();
    app::TDBGrid& grid = *FForm->Grid();
    const int memo = table.FieldByName("NOTIZ").Index();
    // Row 1 is not the current row yet.
    const QModelIndex cell = grid.model()->index(1, memo);
    // Only the active record's memo is there whole to edit.
    QVERIFY(!(cell.flags() & Qt::ItemIsEditable));
    grid.setCurrentIndex(cell);
    QVERIFY(cell.flags() & Qt::ItemIsEditable);
    grid.edit(cell);
    auto* editor = grid.findChild<QPlainTextEdit*>(QStringLiteral("MemoEditor"));
    QVERIFY(editor);
    // The memo editor is more than three rows tall.
    QVERIFY(editor->height() > grid.rowHeight(1) * 3);
    // The editor holds the whole memo, not the first line the cell shows.
    const QString before = apptest::StoredTexts(FTable)[1][static_cast<size_t>(memo)];
    QCOMPARE(editor->toPlainText(),
             QString(before).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    editor->setFocus();
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Erste Zeile"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("zweite "));
    // insertPlainText is used for the non-ASCII part.
    editor->insertPlainText(QStringLiteral("– Ölpreis"));  // keyClicks types ASCII only
    // CommitEdit moves the editor's text into the record without posting; the table stays in edit.
    grid.CommitEdit();
    QCOMPARE(table.State(), db::dsEdit);
    // The cell shows the first line followed by ⏎ when more lines follow.
    QCOMPARE(cell.data().toString(), QStringLiteral("Erste Zeile \u23CE"));  // more follows
    FForm->Navigator()->BtnClick(app::nbPost);
    // After Post the stored memo has CRLF line ends again.
    QCOMPARE(apptest::StoredTexts(FTable)[1][static_cast<size_t>(memo)],
             QStringLiteral("Erste Zeile\r\nzweite – Ölpreis"));
    QVERIFY(FDialogs->Errors.isEmpty());
  }

  void CopiesSelectedCellsAndOpensADroppedTable() {
    FForm->OpenFile(FTable);
    app::TDBGrid& grid = *FForm->Grid();
    const int text = FForm->Table().FieldByName("TEXT").Index();
    // Two blocks of rows 0 and 1: column 0 and the TEXT column; the columns between them are not
    // selected.
    QItemSelection cells(grid.model()->index(0, 0), grid.model()->index(1, 0));
    cells.select(grid.model()->index(0, text), grid.model()->index(1, text));
    grid.selectionModel()->select(cells, QItemSelectionModel::ClearAndSelect);
    QTest::keySequence(&grid, QKeySequence::Copy);
    // A header line of the selected field names, then one line per row, a tab only between
    // selected columns.
    const QStringList lines = QApplication::clipboard()->text().split(u'\n');
    QCOMPARE(lines.size(), 4);  // names, two rows, the empty text after the last line end
    QCOMPARE(lines[0], QStringLiteral("BELEGNR\tTEXT"));
    QCOMPARE(lines[1], QStringLiteral("1001\tBüromaterial Müller & Söhne"));
    QCOMPARE(lines[1].count(u'\t'), 1);
    QCOMPARE(lines[2].count(u'\t'), 1);

    // A .dbf dropped on the window opens; anything else is not taken.
    QTemporaryDir other;
    const QString second = apptest::CopySample(other);
    const QString renamed = other.filePath(QStringLiteral("zweite.dbf"));
    // The memo file is renamed with the table so both share the base name zweite.
    QVERIFY(QFile::rename(second, renamed));
    QFile::rename(other.filePath(QStringLiteral("buchungen.dbt")),
                  other.filePath(QStringLiteral("zweite.dbt")));
    // Each drag carries one local file URL; the caller owns the returned QMimeData and holds it in
    // a unique_ptr.
    auto dragOf = [](const QString& path) {
      auto* data = new QMimeData;
      data->setUrls({QUrl::fromLocalFile(path)});
      return data;
    };
    // notiz.txt is never created; the enter event alone is refused for it.
    std::unique_ptr<QMimeData> note(dragOf(other.filePath(QStringLiteral("notiz.txt"))));
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, note.get(), Qt::LeftButton,
                            Qt::NoModifier);
    // sendEvent delivers at once, so the event's acceptance is known when it returns.
    QCoreApplication::sendEvent(FForm.get(), &refused);
    QVERIFY(!refused.isAccepted());
    std::unique_ptr<QMimeData> table(dragOf(renamed));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, table.get(), Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(FForm.get(), &enter);
    QVERIFY(enter.isAccepted());
    // The drop with the accepted data opens zweite.dbf, as the caption shows.
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, table.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(FForm.get(), &drop);
    QCOMPARE(FForm->windowTitle(), QStringLiteral("Zorvik Tabulet 1.0 - [zweite.dbf]"));
    QVERIFY(FForm->Table().Active());
    QVERIFY(FDialogs->Errors.isEmpty());
  }

  // Opening, walking, the structure dialog, an export and closing: no byte and no
  // modification time of the table or its memo file changes.
  void LookingAtATableWritesNothing() {
    // The table and its memo file, both checked byte for byte and by modification time.
    const QStringList files{FTable, FDir->filePath(QStringLiteral("buchungen.dbt"))};
    // Stored one day back, so that any write would show in the time.
    const QDateTime before = QDateTime::currentDateTime().addDays(-1);
    QList<QByteArray> bytes;
    for (const QString& path : files) {
      QFile file(path);
      QVERIFY(file.open(QIODevice::ReadWrite));
      bytes << file.readAll();
      // Each file's bytes are kept, then its modification time is set back a day.
      QVERIFY(file.setFileTime(before, QFileDevice::FileModificationTime));
    }
    FForm->OpenFile(FTable);
    FForm->Navigator()->BtnClick(app::nbLast);
    FForm->Navigator()->BtnClick(app::nbFirst);
    // ShowStructure goes through TFakeDialogs, which answers without a window staying open.
    FForm->ShowStructure();
    FDialogs->Files << FDir->filePath(QStringLiteral("seite.htm"));
    FForm->findChild<QCheckBox*>(QStringLiteral("OpenCheck"))->setChecked(false);
    FForm->SaveBtnClick();
    QVERIFY(FForm->close());
    // Destroying the form closes the table before the files are read again.
    FForm.reset();
    for (int i = 0; i < files.size(); ++i) {
      QFile file(files[i]);
      QVERIFY(file.open(QIODevice::ReadOnly));
      QCOMPARE(file.readAll(), bytes[i]);
      QCOMPARE(QFileInfo(files[i]).lastModified(), before);
    }
  }

  // A header whose count is stale is reported, not repaired, while nothing is changed.
  void AStaleRecordCountIsShownAndLeftAsItIs() {
    QFile file(FTable);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // The record count sits at offset 4 as four little-endian bytes; writing 40 leaves the 50
    // records in place.
    file.seek(4);
    file.write(QByteArray("\x28\x00\x00\x00", 4));  // 40 of the 50 records
    file.close();
    // The bytes as they are after the change, to compare once the form is gone.
    QFile copy(FTable);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    const QByteArray stored = copy.readAll();
    copy.close();
    FForm->OpenFile(FTable);
    // The dataset counts the 50 records the file holds, not the 40 the header names.
    QCOMPARE(FForm->Table().RecordCount(), 50);
    const QString status = FForm->findChild<QLabel*>(QStringLiteral("StatusText"))->text();
    QVERIFY2(
        status.contains(QStringLiteral("der Dateikopf nennt 40 Datensätze, die Datei enthält 50")),
        qPrintable(status));
    FForm->ShowStructure();
    QVERIFY(FForm->close());
    FForm.reset();
    QVERIFY(copy.open(QIODevice::ReadOnly));
    // Nothing was written back, not even the corrected count.
    QCOMPARE(copy.readAll(), stored);
  }

  void EscTakesBackWhatWasCommittedToTheRecord() {
    FForm->OpenFile(FTable);
    const auto stored = apptest::StoredTexts(FTable);
    const int text = FForm->Table().FieldByName("TEXT").Index();
    QVERIFY(FForm->Model().setData(FForm->Model().index(0, text), QStringLiteral("verworfen")));
    QCOMPARE(FForm->Table().State(), db::dsEdit);
    // Esc cancels the edit; the cell shows its stored text again.
    QTest::keyClick(FForm->Grid(), Qt::Key_Escape);
    QCOMPARE(FForm->Table().State(), db::dsBrowse);
    QCOMPARE(FForm->Model().index(0, text).data().toString(), stored[0][static_cast<size_t>(text)]);
    // Down moves to record 2; with nothing pending there, Esc leaves the record where it is.
    QTest::keyClick(FForm->Grid(), Qt::Key_Down);
    QTest::keyClick(FForm->Grid(), Qt::Key_Escape);  // nothing pending: nothing happens
    QCOMPARE(FForm->Table().RecNo(), 2);
    QVERIFY(FForm->close());
    // Closing writes nothing, so the file equals what was read before the edit.
    QCOMPARE(apptest::StoredTexts(FTable), stored);
    QVERIFY(FDialogs->Errors.isEmpty());
  }

  void TextLongerThanItsFieldIsRefused() {
    FForm->OpenFile(FTable);
    const auto stored = apptest::StoredTexts(FTable);
    const int text = FForm->Table().FieldByName("TEXT").Index();
    // The limit counts characters: 41 "ä" are refused with one error, 40 fit.
    QVERIFY(!FForm->Model().setData(FForm->Model().index(0, text), QString(41, u'ä')));
    QCOMPARE(FDialogs->Errors.size(), 1);
    QVERIFY2(
        FDialogs->Errors[0].contains(QStringLiteral("passt nicht in das Feld 'TEXT' (40 Zeichen)")),
        qPrintable(FDialogs->Errors[0]));
    QVERIFY(FForm->Model().setData(FForm->Model().index(0, text), QString(40, u'ä')));
    // PostPending posts the open edit and reports whether it succeeded.
    QVERIFY(FForm->PostPending());
    QCOMPARE(apptest::StoredTexts(FTable)[0][static_cast<size_t>(text)], QString(40, u'ä'));
    // Record 2 is untouched by the post of record 1.
    QCOMPARE(apptest::StoredTexts(FTable)[1], stored[1]);
  }

  // Under a code page the header does not name, and for a file the user may not write, the
  // table is for reading: no cell is editable and the navigator offers no change.
  void ATableThatMustNotBeWrittenOpensForReading() {
    // Checks that row 0's TEXT cell is not editable and refuses setData, that Insert, Delete and
    // Edit are disabled, and that the status names reason.
    const auto readOnlyShown = [&](const QString& reason) {
      app::TDBNavigator& nav = *FForm->Navigator();
      const int text = FForm->Table().FieldByName("TEXT").Index();
      QVERIFY(!(FForm->Model().flags(FForm->Model().index(0, text)) & Qt::ItemIsEditable));
      QVERIFY(!FForm->Model().setData(FForm->Model().index(0, text), QStringLiteral("x")));
      for (app::TNavigateBtn button : {app::nbInsert, app::nbDelete, app::nbEdit})
        QVERIFY(!nav.Button(button)->isEnabled());
      const QString status = FForm->findChild<QLabel*>(QStringLiteral("StatusText"))->text();
      QVERIFY2(status.contains(reason), qPrintable(status));
    };
    FForm->OpenFile(FTable);
    // 850 is not the code page the header names, so the reopened table is read-only.
    QVERIFY(FForm->ReopenWithCodePage(850));
    readOnlyShown(QStringLiteral("Nur lesen: der gewählte Zeichensatz"));
    // 0 returns to automatic and Insert is enabled again.
    QVERIFY(FForm->ReopenWithCodePage(0));
    QVERIFY(FForm->Navigator()->Button(app::nbInsert)->isEnabled());

    // Read-only for the user: as root, as an ordinary user for the open.
    QFile::setPermissions(FTable, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    QFile::setPermissions(FDir->filePath(QStringLiteral("buchungen.dbt")),
                          QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    // The directory stays at 0755, so only the files limit writing.
    QVERIFY(::chmod(QFile::encodeName(FDir->path()).constData(), 0755) == 0);
    // Root would not be held back by the file modes, so the test switches its effective user id
    // for the open alone and back right after.
    const bool root = geteuid() == 0;
    if (root) QVERIFY(seteuid(65534) == 0);
    FForm->OpenFile(FTable);
    if (root) QVERIFY(seteuid(0) == 0);
    // The open succeeds without an error, read-only.
    QVERIFY2(FForm->Table().Active(), qPrintable(FDialogs->Errors.join(u'|')));
    QVERIFY(FDialogs->Errors.isEmpty());
    readOnlyShown(QStringLiteral("Nur lesen: die Datei ist schreibgeschützt"));
  }

  void ABareFileNameIsTakenFromTheCurrentDirectory() {
    const QString previous = QDir::currentPath();
    // A bare name is resolved against the current directory; the previous one is restored right
    // after the open.
    QVERIFY(QDir::setCurrent(FDir->path()));
    FForm->OpenFile(QStringLiteral("buchungen.dbf"));
    QDir::setCurrent(previous);
    QVERIFY(FForm->Table().Active());
    // FilePathFull confirms the table in FDir was opened.
    QCOMPARE(QString::fromStdString(FForm->Table().FilePathFull()),
             QDir(FDir->path()).absolutePath() + u'/');
  }

  void ExportingLeavesTheCurrentRecordWhereItWas() {
    FForm->OpenFile(FTable);
    // Record 7 becomes current, grid row 6 since rows count from 0.
    FForm->Table().SetRecNo(7);
    FForm->findChild<QCheckBox*>(QStringLiteral("OpenCheck"))->setChecked(false);
    FDialogs->Files << FDir->filePath(QStringLiteral("seite.htm"));
    FForm->SaveBtnClick();
    QVERIFY(FDialogs->Errors.isEmpty());
    // The export walks the records, yet afterwards the current record and grid row are as before.
    QCOMPARE(FForm->Table().RecNo(), 7);
    QCOMPARE(FForm->Grid()->currentIndex().row(), 6);
  }

  void AMissingMemoFileIsOfferedToBeLeftOut() {
    QVERIFY(QFile::remove(FDir->filePath(QStringLiteral("buchungen.dbt"))));
    // Declining to leave out the missing memo file: the table stays closed and one error names the
    // table's path.
    FDialogs->ConfirmAnswer = false;
    FForm->OpenFile(FTable);
    QVERIFY(!FForm->Table().Active());
    QCOMPARE(FDialogs->Questions.size(), 1);
    QVERIFY(FDialogs->Questions[0].contains(
        QStringLiteral("Memodatei der Tabelle buchungen.dbf fehlt")));
    QCOMPARE(FDialogs->Errors.size(), 1);
    QVERIFY(FDialogs->Errors[0].contains(FTable));

    // Accepting opens the table without memos: the memo cells are read-only and show "(Memodatei
    // fehlt)", other columns stay editable, and the status says so.
    FDialogs->ConfirmAnswer = true;
    FForm->OpenFile(FTable);
    QVERIFY(FForm->Table().Active());
    const int notiz = FForm->Table().FieldByName("NOTIZ").Index();
    QVERIFY(!(FForm->Model().flags(FForm->Model().index(0, notiz)) & Qt::ItemIsEditable));
    QCOMPARE(FForm->Model().index(0, notiz).data().toString(), QStringLiteral("(Memodatei fehlt)"));
    QVERIFY(FForm->Model().flags(FForm->Model().index(0, 2)) & Qt::ItemIsEditable);
    QVERIFY(FForm->findChild<QLabel*>(QStringLiteral("StatusText"))
                ->text()
                .contains(QStringLiteral("Memodatei fehlt")));
    // The open did not create a new memo file.
    QVERIFY(!QFile::exists(FDir->filePath(QStringLiteral("buchungen.dbt"))));
  }

  // A memo file cut short: the table opens and the memos it lost are counted and named.
  void MemosACutMemoFileLostAreReported() {
    int memos = 0;
    {
      auto table = apptest::OpenComponent(FTable);
      table->SetShowDeleted(true);  // a deleted record's memo is lost as well
      // A separate component with deleted records shown counts every record whose memo is not
      // null; leaving the scope closes it before the file is cut.
      for (table->First(); !table->Eof(); table->Next())
        if (!table->FieldByName("NOTIZ").IsNull()) ++memos;
    }
    QVERIFY(memos > 0);
    const QString memoFile = FDir->filePath(QStringLiteral("buchungen.dbt"));
    QVERIFY(QFile::resize(memoFile, 512));  // the header alone
    FForm->OpenFile(FTable);
    QVERIFY(FForm->Table().Active());
    QCOMPARE(FDialogs->Errors.size(), 1);
    // %2 is used twice, so the message must give the same number for memos and records.
    const QString expected =
        QStringLiteral("Die Memodatei %1 ist beschädigt: %2 Memos in %2 Datensätzen")
            .arg(QFileInfo(memoFile).absoluteFilePath())
            .arg(memos);
    QVERIFY2(FDialogs->Errors[0].startsWith(expected), qPrintable(FDialogs->Errors[0]));
  }

  // A file that is no table: the message names the file and says what is wrong.
  void EveryRefusedTableIsNamedWithItsReason() {
    QFile sample(FTable);
    QVERIFY(sample.open(QIODevice::ReadOnly));
    const QByteArray good = sample.readAll();
    struct Case {
      const char* name;
      QByteArray bytes;
      QString reason;
    };
    // Each copy differs from the good sample in one place only.
    QByteArray version = good, header = good, zero = good, name = good, type = good;
    // The first byte is the version byte; the expected message says 0x41 names no table level.
    version[0] = 0x41;
    // Bytes 8 and 9 hold the header length little-endian: 0xFF then 0x7F give 0x7FFF, the 32767 in
    // the expected message.
    header[8] = char(0xFF);
    header[9] = char(0x7F);
    // Bytes 10 and 11 hold the record length; both zero give the length of 0 the message names.
    zero[10] = zero[11] = 0;
    name[32] = 0;         // the first field's name
    type[32 + 11] = 'Z';  // the first field's type
    const Case cases[] = {
        {"leer.dbf", QByteArray(), QStringLiteral("Ungültige DBF-Datei. Die Datei ist leer.")},
        {"kurz.dbf", good.left(20), QStringLiteral("Die Datei enthält 20 Bytes")},
        {"version.dbf", version, QStringLiteral("Versionsbyte 0x41 nennt keine Tabellenebene")},
        {"kopf.dbf", header, QStringLiteral("Kopflänge von 32767 Bytes kann nicht stimmen")},
        {"null.dbf", zero, QStringLiteral("Kopf- oder Satzlänge von 0")},
        {"name.dbf", name, QStringLiteral("Ihr Feld 1 hat keinen Namen.")},
    };
    // Each case is written, errors cleared, then opened: the table stays closed and one error
    // names both the path and the reason.
    for (const Case& c : cases) {
      const QString path = FDir->filePath(QString::fromLatin1(c.name));
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(c.bytes);
      file.close();
      FDialogs->Errors.clear();
      FForm->OpenFile(path);
      QVERIFY(!FForm->Table().Active());
      QCOMPARE(FDialogs->Errors.size(), 1);
      QVERIFY2(FDialogs->Errors[0].contains(path) && FDialogs->Errors[0].contains(c.reason),
               qPrintable(FDialogs->Errors[0]));
    }
    // A field of a type this program does not know is no reason: it is shown read-only.
    const QString typed = FDir->filePath(QStringLiteral("typ.dbf"));
    QFile file(typed);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(type);
    file.close();
    FDialogs->Errors.clear();
    FForm->OpenFile(typed);
    QVERIFY(FForm->Table().Active());
    QVERIFY2(FDialogs->Errors.isEmpty(), qPrintable(FDialogs->Errors.join(u'\n')));
    // The changed type belongs to the first field, BELEGNR, which opens read-only while the table
    // opens without an error.
    QVERIFY(FForm->Table().FieldByName("BELEGNR").ReadOnly());
  }

  void AboutBoxIsShownModally() {
    // A click shows the box through TFakeDialogs, which records its name.
    FForm->findChild<QPushButton*>(QStringLiteral("AboutBtn"))->click();
    QCOMPARE(FDialogs->DialogNames, QStringList{QStringLiteral("AboutBox")});
    // Name, version, what it is for and the licence, at a size one can read.
    app::TAboutBox box(FForm.get());
    for (const char* name : {"ProductName", "Version", "Description", "Licence"}) {
      auto* label = box.findChild<QLabel*>(QString::fromLatin1(name));
      QVERIFY2(label && !label->text().isEmpty(), name);
      // Each of the four labels uses a font of at least 13 pixels.
      QVERIFY2(QFontInfo(label->font()).pixelSize() >= 13, name);
    }
    // TABULET_VERSION comes from the build; the version label must contain it.
    QVERIFY(box.findChild<QLabel*>(QStringLiteral("Version"))
                ->text()
                .contains(QStringLiteral(TABULET_VERSION)));
  }

  void CopyGivesLogicalsAndWholeMemosAndRefusesTooMuch() {
    FForm->OpenFile(FTable);
    dbf::TDbf& table = FForm->Table();
    table.Edit();
    // A memo with CRLF and quotes, and BEZAHLT false, posted on record 1.
    table.FieldByName("NOTIZ").SetAsString("Erste\r\nzweite \"Zeile\"");
    table.FieldByName("BEZAHLT").SetAsBoolean(false);
    table.Post();
    app::TDBGrid& grid = *FForm->Grid();
    const int paid = table.FieldByName("BEZAHLT").Index();
    const int memo = table.FieldByName("NOTIZ").Index();
    // Row 0 from BEZAHLT to NOTIZ, which are adjacent in the sample's field order.
    QItemSelection cells(grid.model()->index(0, paid), grid.model()->index(0, memo));
    grid.selectionModel()->select(cells, QItemSelectionModel::ClearAndSelect);
    QTest::keySequence(&grid, QKeySequence::Copy);
    // The logical is copied as False; the memo is copied whole, in quotes with inner quotes
    // doubled, and CRLF as LF.
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("BEZAHLT\tNOTIZ\nFalse\t\"Erste\nzweite \"\"Zeile\"\"\"\n"));
    // A selection above the limit is refused with a message; the clipboard keeps what it had.
    FForm->Model().MaxCopyCells = 3;
    grid.selectionModel()->select(
        QItemSelection(grid.model()->index(0, paid), grid.model()->index(1, memo)),
        QItemSelectionModel::ClearAndSelect);
    QTest::keySequence(&grid, QKeySequence::Copy);
    QCOMPARE(FDialogs->Errors.size(), 1);
    QVERIFY2(FDialogs->Errors[0].contains(QStringLiteral("zu groß")),
             qPrintable(FDialogs->Errors[0]));
    // The refused copy leaves the clipboard's previous text.
    QVERIFY(QApplication::clipboard()->text().startsWith(QStringLiteral("BEZAHLT\tNOTIZ\nFalse")));
  }

  void NumbersShowTheirDefinedDecimals() {
    FForm->OpenFile(FTable);
    // The decimal separator comes from the platform settings, so the expected texts use it in
    // place of ".".
    const QChar point = QLatin1Char(platform::Settings().DecimalSeparator);
    const auto number = [&](const char* digits) {
      return QString::fromLatin1(digits).replace(u'.', point);
    };
    const int amount = FForm->Table().FieldByName("BETRAG").Index();
    const int tax = FForm->Table().FieldByName("STEUER").Index();
    // BETRAG is defined with 2 decimals and STEUER with 1, so 1450 shows as 1450.00 and 0 as 0.0.
    QCOMPARE(FForm->Model().index(1, amount).data().toString(), number("1450.00"));
    QCOMPARE(FForm->Model().index(4, amount).data().toString(), number("119.90"));
    QCOMPARE(FForm->Model().index(1, tax).data().toString(), number("0.0"));
    FForm->findChild<QCheckBox*>(QStringLiteral("OpenCheck"))->setChecked(false);
    const QString page = FDir->filePath(QStringLiteral("seite.htm"));
    FDialogs->Files << page;
    FForm->SaveBtnClick();
    QFile file(page);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    // The exported page writes the same texts, each directly before "</td>".
    QVERIFY(html.contains(number("1450.00") + QStringLiteral("</td>")));
    QVERIFY(html.contains(number("119.90") + QStringLiteral("</td>")));
    // Both spin boxes take whole numbers only.
    for (const char* name : {"CellPaddingED", "BorderWEd"})
      QCOMPARE(FForm->findChild<QDoubleSpinBox*>(QString::fromLatin1(name))->decimals(), 0);
  }

  void CodePageGuessCoversDosCodePagesAndUtf8() {
    const QString russian = QStringLiteral("Привет, как дела у тебя сегодня");
    // Like the builder above, but with an 80-character field and language byte 0, so the header
    // names no code page.
    const auto table = [&](const char* name, int codePage, const QString& text) {
      const std::string bytes = platform::FromUtf8(codePage, text.toStdString());
      testing_util::DbfBuilder builder(0x03, {{"TEXT", 'C', 80}}, 0);
      for (int i = 0; i < 12; ++i) builder.Record({bytes});
      const QString path = FDir->filePath(QString::fromLatin1(name));
      builder.Write(path.toStdString());
      return path;
    };
    app::TCodePageBox& box = *FForm->CodePageBox();
    // For each code page the detector's guess comes first, and choosing it reads the text back
    // unchanged.
    for (int codePage : {866, 850, platform::kCodePageUtf8}) {
      const QString text =
          codePage == 850 ? QStringLiteral("Büromaterial Müller & Söhne, Straße") : russian;
      FForm->OpenFile(table("ohne.dbf", codePage, text));
      QCOMPARE(box.itemData(0).toInt(), codePage);
      QVERIFY(box.itemText(0).endsWith(QStringLiteral("(erkannt)")));
      box.setCurrentIndex(0);
      QCOMPARE(FForm->Table().DbfFile()->UseCodePage(), codePage);
      QCOMPARE(FForm->Model().index(0, 0).data().toString(), text);
    }
    // "Käse" reads as a word in 1252 and in 850 ("Kõse"): the guess keeps its place in the list
    // and is marked as doubtful.
    FForm->OpenFile(table("zweifel.dbf", 1252, QStringLiteral("Käse")));
    // Index 0 stays the automatic entry, and exactly one entry is marked "(vermutet)".
    QCOMPARE(box.itemData(0).toInt(), 0);
    int doubtful = 0;
    for (int i = 0; i < box.count(); ++i)
      doubtful += box.itemText(i).endsWith(QStringLiteral("(vermutet)"));
    QCOMPARE(doubtful, 1);
    QVERIFY(FDialogs->Errors.isEmpty());
  }

  void KeyboardStaysInTheGridAndEveryControlStaysVisible() {
    FForm->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FForm.get()));
    app::TDBGrid* grid = FForm->Grid();
    // After activation the grid has the keyboard.
    QCOMPARE(QApplication::focusWidget(), grid);
    FForm->OpenFile(FTable);
    // A message box hands the focus back to what had it; the grid takes it.
    FForm->findChild<QPushButton*>(QStringLiteral("BitBtn1"))->setFocus();
    const int text = FForm->Table().FieldByName("TEXT").Index();
    // The refused text raises one error; afterwards focus is in the grid, not on the button.
    QVERIFY(!FForm->Model().setData(FForm->Model().index(0, text), QString(41, u'x')));
    QCOMPARE(FDialogs->Errors.size(), 1);
    QCOMPARE(QApplication::focusWidget(), grid);
    // A click on a button leaves the keyboard in the grid.
    QTest::mouseClick(FForm->findChild<QPushButton*>(QStringLiteral("AboutBtn")), Qt::LeftButton);
    QCOMPARE(FDialogs->DialogNames, QStringList{QStringLiteral("AboutBox")});
    QCOMPARE(QApplication::focusWidget(), grid);

    // At its smallest the window shows every control of the panel whole, and some grid.
    FForm->resize(100, 100);
    QTRY_COMPARE(FForm->size(), FForm->minimumSize());
    QVERIFY(FForm->minimumWidth() > 800);
    auto* panel = FForm->findChild<QWidget*>(QStringLiteral("Panel1"));
    for (QWidget* control : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      // Panel2 is left out of this check.
      if (control->objectName() == QStringLiteral("Panel2")) continue;
      // Each control's rectangle in form coordinates must lie inside the form.
      const QRect shown(control->mapTo(FForm.get(), QPoint(0, 0)), control->size());
      QVERIFY2(FForm->rect().contains(shown), qPrintable(control->objectName()));
      // Texts are not cut.
      if (qobject_cast<QAbstractButton*>(control) || qobject_cast<QLabel*>(control))
        QVERIFY2(control->width() >= control->sizeHint().width(),
                 qPrintable(control->objectName()));
    }
    // At least three rows of the grid remain visible.
    QVERIFY(grid->height() > 3 * grid->rowHeight(0));
  }

  // The grid is a window onto the dataset: a table of ten million records opens with Qt told
  // only of the rows in view; the scroll bar stands for the position.
  void ATenMillionRecordTableIsShownThroughAWindow() {
    constexpr int kRecords = 10'000'000;
    const QString path = FDir->filePath(QStringLiteral("big.dbf"));
    // The first field holds each record's number as 8 digits, as "00000001" for record 1 shows.
    apptest::WriteNumberTable(path, kRecords);
    FForm->OpenFile(path);
    app::TDBGrid& grid = *FForm->Grid();
    app::TGridModel& model = FForm->Model();
    // Lets the first layout and paint run before the window is checked.
    QCoreApplication::processEvents();
    QVERIFY(model.rowCount() > 3);
    // The model holds only the rows in view, not ten million.
    QVERIFY(model.rowCount() <= grid.RowsThatFit());
    QCOMPARE(grid.verticalHeader()->count(), model.rowCount());
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("00000001"));
    QVERIFY(PaintsText(grid, model.index(0, 0)));
    QVERIFY(FForm->Browse().StatusText().startsWith(QStringLiteral("Datensatz 1 von 10000000")));
    QScrollBar& bar = *grid.verticalScrollBar();
    // The scroll bar runs from 0 to kRecords - 1, so its value is the record position minus one.
    QCOMPARE(bar.maximum(), kRecords - 1);
    QCOMPARE(bar.value(), 0);

    // Ctrl+End moves to the last record, shown in the window's last row, with the thumb at its
    // maximum.
    QTest::keyClick(&grid, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(grid.currentIndex().row(), model.rowCount() - 1);
    QCOMPARE(grid.currentIndex().siblingAtColumn(0).data().toString(), QStringLiteral("10000000"));
    QCOMPARE(bar.value(), bar.maximum());
    QTest::keyClick(&grid, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(grid.currentIndex().row(), 0);
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("00000001"));

    // A drag shows nothing new until the thumb is released, then the middle of the table.
    bar.setSliderDown(true);
    // While the thumb is held, setValue does not move the model: Position stays 1.
    bar.setValue(kRecords / 2 - 1);
    QCOMPARE(model.Position(), 1);
    bar.setSliderDown(false);
    // On release the value 4999999 gives position 5000000, shown as "05000000".
    QCOMPARE(model.Position(), kRecords / 2);
    QCOMPARE(grid.currentIndex().siblingAtColumn(0).data().toString(), QStringLiteral("05000000"));
    // Keys move by records, as the navigator does.
    QTest::keyClick(&grid, Qt::Key_PageDown);
    QCOMPARE(model.Position(), kRecords / 2 + model.WindowRows());
    QTest::keyClick(&grid, Qt::Key_Up);
    QCOMPARE(model.Position(), kRecords / 2 + model.WindowRows() - 1);
    // The thumb follows: value is Position - 1.
    QCOMPARE(bar.value(), model.Position() - 1);
    // One step on the scroll bar moves one record.
    grid.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(model.Position(), kRecords / 2 + model.WindowRows());
    // The wheel moves by records too, over the rows and over the scroll bar.
    const int before = model.Position();
    const QPoint centre = grid.viewport()->rect().center();
    // An angle delta of -120 is one notch toward the end of the table.
    QWheelEvent notch(centre, grid.viewport()->mapToGlobal(centre), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid.viewport(), &notch);
    // Over the rows one notch moves wheelScrollLines records, and over the bar just as many more.
    QCOMPARE(model.Position(), before + QApplication::wheelScrollLines());
    QApplication::sendEvent(&bar, &notch);
    QCOMPARE(model.Position(), before + 2 * QApplication::wheelScrollLines());
    QCOMPARE(model.rowCount(), grid.RowsThatFit());
  }

  // Deleted records are passed over as the dataset skips them: either end and the thumb's
  // ends show records at once, however many deleted ones lie between.
  void DeletedRecordsArePassedOverAtEitherEnd() {
    constexpr int kRecords = 1'000'000;
    struct Case {
      const char* name;
      std::function<bool(int32_t)> deleted;
      const char* first;
      const char* last;
    };
    // "every second" deletes even numbers, so the first shown is 00000001 and the last 00999999;
    // "first 90 %" deletes up to 900000, so 00900001 is first and 01000000 last.
    const Case cases[] = {
        {"every second", [](int32_t recNo) { return recNo % 2 == 0; }, "00000001", "00999999"},
        {"first 90 %", [](int32_t recNo) { return recNo <= kRecords / 10 * 9; }, "00900001",
         "01000000"},
    };
    for (const Case& c : cases) {
      const QString path = FDir->filePath(QStringLiteral("deleted.dbf"));
      // The table from the previous case is closed before its file is removed and written again.
      FForm->Table().Close();
      QFile::remove(path);
      apptest::WriteNumberTable(path, kRecords, c.deleted);
      FForm->OpenFile(path);
      app::TDBGrid& grid = *FForm->Grid();
      app::TGridModel& model = FForm->Model();
      QScrollBar& bar = *grid.verticalScrollBar();
      QVERIFY2(model.index(0, 0).data().toString() == QString::fromLatin1(c.first), c.name);
      QTest::keyClick(&grid, Qt::Key_End, Qt::ControlModifier);
      QVERIFY2(
          grid.currentIndex().siblingAtColumn(0).data().toString() == QString::fromLatin1(c.last),
          c.name);
      // No row of the window is blank.
      for (int row = 0; row < model.rowCount(); ++row)
        QVERIFY2(!model.index(row, 0).data().toString().isEmpty(), c.name);
      // Releasing the thumb at 0 shows the first live record in row 0.
      bar.setSliderDown(true);
      bar.setValue(0);
      bar.setSliderDown(false);
      QVERIFY2(model.index(0, 0).data().toString() == QString::fromLatin1(c.first), c.name);
      QCOMPARE(grid.currentIndex().row(), 0);
      // SliderToMaximum moves to the last live record.
      bar.triggerAction(QAbstractSlider::SliderToMaximum);
      QVERIFY2(
          grid.currentIndex().siblingAtColumn(0).data().toString() == QString::fromLatin1(c.last),
          c.name);
    }
    // Shown, they are marked and can be recalled.
    FForm->Browse().ShowDeletedCheck()->setChecked(true);
    QVERIFY(FForm->Table().ShowDeleted());
    QTest::keyClick(FForm->Grid(), Qt::Key_Home, Qt::ControlModifier);
    QVERIFY(FForm->Model().IsDeletedRow(0));
    QCOMPARE(FForm->Model().headerData(1, Qt::Vertical).toString(), QStringLiteral("2 \u2715"));
    // Record 1 is recalled, so with deleted records hidden again it is the first row.
    FForm->Browse().RecallActiveRecord();
    FForm->Browse().ShowDeletedCheck()->setChecked(false);
    QCOMPARE(FForm->Model().index(0, 0).data().toString(), QStringLiteral("00000001"));
    QVERIFY(FDialogs->Errors.isEmpty());
  }

  // A filter keeping one record in ten thousand shows exactly those; a text that does not
  // compile leaves the table unfiltered and says why beside the line.
  void FilterShowsExactlyTheRecordsItKeeps() {
    const QString path = FDir->filePath(QStringLiteral("filtered.dbf"));
    apptest::WriteNumberTable(path, 1'000'000);
    FForm->OpenFile(path);
    app::TDBGrid& grid = *FForm->Grid();
    app::TGridModel& model = FForm->Model();
    // Keeps numbers ending in 0000: 100 records, from 00010000 to 01000000.
    FForm->Browse().FilterEdit()->setText(QStringLiteral("RIGHT(NUM, 4) = \"0000\""));
    QTest::keyClick(FForm->Browse().FilterEdit(), Qt::Key_Return);
    QVERIFY(FForm->Table().Filtered());
    QVERIFY(FForm->Browse().FilterError()->text().isEmpty());
    // Row r shows (r + 1) * 10000 padded to 8 digits: row 0 gives 00010000.
    for (int row = 0; row < model.rowCount(); ++row)
      QCOMPARE(model.index(row, 0).data().toString(),
               QStringLiteral("%1").arg((row + 1) * 10000, 8, 10, QLatin1Char('0')));
    // Under a filter the status gives the record number and no total.
    QCOMPARE(FForm->Browse().StatusText(), QStringLiteral("Datensatz Nr. 10000 (gefiltert)"));
    QTest::keyClick(&grid, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(grid.currentIndex().siblingAtColumn(0).data().toString(), QStringLiteral("01000000"));
    // The row before the last shows 00990000, the match just before 01000000.
    QCOMPARE(model.index(model.rowCount() - 2, 0).data().toString(), QStringLiteral("00990000"));

    // A filter whose records fit in the window counts them.
    QVERIFY(FForm->Browse().ApplyFilter(QStringLiteral("RIGHT(NUM, 6) = \"000000\"")));
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(FForm->Browse().StatusText(), QStringLiteral("Datensatz 1 von 1  Treffer: 1"));

    // "NUM = " does not compile: ApplyFilter fails, the error shows beside the line, the table is
    // unfiltered and neighbouring rows differ by 1 again.
    QVERIFY(!FForm->Browse().ApplyFilter(QStringLiteral("NUM = ")));
    QVERIFY(!FForm->Browse().FilterError()->text().isEmpty());
    QVERIFY(!FForm->Table().Filtered());
    QCOMPARE(model.index(1, 0).data().toInt() - model.index(0, 0).data().toInt(), 1);
    QVERIFY(FDialogs->Errors.isEmpty());
    // Escape in the line clears it and the message.
    FForm->Browse().FilterEdit()->setText(QStringLiteral("NUM = "));
    // Escape clears both the line and the message.
    QTest::keyClick(FForm->Browse().FilterEdit(), Qt::Key_Escape);
    QVERIFY(FForm->Browse().FilterEdit()->text().isEmpty());
    QVERIFY(FForm->Browse().FilterError()->text().isEmpty());
  }

  // The order box and the column headers choose a tag and keep the record; find works in the
  // key's order and by a scan; Ctrl+G goes to a physical record number.
  void OrderFindAndGoTo() {
    constexpr int kRecords = 100'000;
    const QString path = FDir->filePath(QStringLiteral("ordered.dbf"));
    apptest::WriteNumberTable(path, kRecords);
    {
      // Two tags on NUM, ascending and descending; leaving the scope closes the file before the
      // form opens it.
      dbf::TDbfFile file(path.toStdString());
      file.SetMode(dbf::pfExclusiveOpen);
      file.Open();
      file.OpenIndex("NUMUP", "NUM", 0, true);
      file.OpenIndex("NUMDOWN", "NUM", dbf::ixDescending, true);
    }
    FForm->OpenFile(path);
    dbf::TDbf& table = FForm->Table();
    app::TDBGrid& grid = *FForm->Grid();
    app::TGridModel& model = FForm->Model();
    QComboBox& order = *FForm->Browse().OrderBox();
    // Physical order plus the two tags.
    QCOMPARE(order.count(), 3);
    QCOMPARE(order.itemText(0), QStringLiteral("Physisch"));
    QCOMPARE(order.itemText(2), QStringLiteral("NUMDOWN: NUM"));

    // Texts queues the answer for the next text prompt; Go To reads 500 from it.
    FDialogs->Texts << QStringLiteral("500");
    FForm->findChild<QAction*>(QStringLiteral("GoToAction"))->trigger();
    QCOMPARE(table.PhysicalRecNo(), 500);
    // 100001 is past the end: one error, and the record stays 500.
    QVERIFY(!FForm->Browse().GoToRecordNumber(kRecords + 1));
    QCOMPARE(FDialogs->Errors.size(), 1);
    QCOMPARE(table.PhysicalRecNo(), 500);

    // Changing the order keeps record 500 current, and the status marks its position as
    // approximate.
    QVERIFY(FForm->Browse().SelectOrder(QStringLiteral("NUMDOWN")));
    QCOMPARE(order.currentIndex(), 2);
    QCOMPARE(table.PhysicalRecNo(), 500);
    QCOMPARE(model.RecordNumberOf(model.CurrentRow()), 500);
    QVERIFY(FForm->Browse().StatusText().startsWith(QStringLiteral("Datensatz \u2248")));
    // In descending order the first row holds 00100000, the highest key.
    QTest::keyClick(&grid, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("00100000"));
    QCOMPARE(model.headerData(0, Qt::Vertical).toString(), QStringLiteral("\u25B6 100000"));
    QTest::keyClick(&grid, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(grid.currentIndex().siblingAtColumn(0).data().toString(), QStringLiteral("00000001"));
    // Dragging to the middle of the order shows the middle of the keys.
    QScrollBar& bar = *grid.verticalScrollBar();
    bar.setSliderDown(true);
    // Half the thumb range shows a key within 5000 of 50000.
    bar.setValue(bar.maximum() / 2);
    bar.setSliderDown(false);
    const int middle = grid.currentIndex().siblingAtColumn(0).data().toString().toInt();
    QVERIFY2(std::abs(middle - kRecords / 2) < kRecords / 20, qPrintable(QString::number(middle)));

    // Header clicks: descending now, so physical order; then ascending, then descending.
    const QStringList expected = {QString(), QStringLiteral("NUMUP"), QStringLiteral("NUMDOWN")};
    for (const QString& name : expected) {
      const int before = table.PhysicalRecNo();
      emit grid.horizontalHeader()->sectionClicked(0);
      QCOMPARE(QString::fromStdString(table.IndexName()), name);
      QCOMPARE(table.PhysicalRecNo(), before);
    }

    // Find in the key's order, from its beginning; F3 the next one.
    QVERIFY(FForm->Browse().SelectOrder(QStringLiteral("NUMUP")));
    // In NUMUP order the first key starting with "0004" is 00040000; Find Next goes to 40001.
    FDialogs->Texts << QStringLiteral("0004");
    FForm->findChild<QAction*>(QStringLiteral("FindAction"))->trigger();
    QCOMPARE(table.PhysicalRecNo(), 40000);
    FForm->findChild<QAction*>(QStringLiteral("FindNextAction"))->trigger();
    QCOMPARE(table.PhysicalRecNo(), 40001);
    // No key starts with "2", so the find fails and the record stays.
    QVERIFY(!FForm->Browse().FindValue(QStringLiteral("2")));
    QCOMPARE(table.PhysicalRecNo(), 40001);

    // Without an index, a scan of the current column.
    QVERIFY(FForm->Browse().SelectOrder(QString()));
    // Without an index the current column is scanned; "0000012" finds 00000120 first, then 121 and
    // 122.
    QVERIFY(FForm->Browse().FindValue(QStringLiteral("0000012")));
    QCOMPARE(table.PhysicalRecNo(), 120);
    QVERIFY(FForm->Browse().FindNext());
    QCOMPARE(table.PhysicalRecNo(), 121);
    QVERIFY(FForm->Browse().FindNext());
    QCOMPARE(table.PhysicalRecNo(), 122);
    // The only error is still the one from the out-of-range Go To.
    QCOMPARE(FDialogs->Errors.size(), 1);
  }

  // A header click on a field without a tag offers a temporary index outside the table's
  // folder, which goes when another table opens.
  void AFieldWithoutATagGetsATemporaryIndex() {
    FForm->OpenFile(FTable);
    dbf::TDbf& table = FForm->Table();
    app::TGridModel& model = FForm->Model();
    const int column = table.FieldByName("BELEGNR").Index();
    // Declining the offer leaves the table with no index.
    FDialogs->ConfirmAnswer = false;
    emit FForm->Grid()->horizontalHeader()->sectionClicked(column);
    QCOMPARE(FDialogs->Questions.size(), 1);
    QVERIFY(table.IndexName().empty());
    FDialogs->ConfirmAnswer = true;
    emit FForm->Grid()->horizontalHeader()->sectionClicked(column);
    const QString index = QString::fromStdString(table.IndexName());
    // The index is named after the field, with .ndx, outside the table's directory.
    QVERIFY2(index.endsWith(QStringLiteral("/BELEGNR.ndx")), qPrintable(index));
    QVERIFY(QFile::exists(index));
    QVERIFY(!index.startsWith(FDir->path()));
    QCOMPARE(FForm->Browse().OrderBox()->currentText(), QStringLiteral("BELEGNR.ndx: BELEGNR"));
    QTest::keyClick(FForm->Grid(), Qt::Key_Home, Qt::ControlModifier);
    // Rows are ascending by BELEGNR, and the first holds the smallest stored value.
    for (int row = 1; row < model.rowCount(); ++row)
      QVERIFY(model.index(row - 1, column).data().toInt() <=
              model.index(row, column).data().toInt());
    int least = INT_MAX;
    for (const auto& record : apptest::StoredTexts(FTable))
      least = std::min(least, record[static_cast<size_t>(column)].toInt());
    QCOMPARE(model.index(0, column).data().toInt(), least);
    QVERIFY(FDialogs->Errors.isEmpty());
    // Another table: the temporary index is gone, and so is its order.
    QTemporaryDir other;
    FForm->OpenFile(apptest::CopySample(other));
    // Opening another table deletes the temporary index file and clears its order, leaving only
    // physical order in the box.
    QVERIFY(!QFile::exists(index));
    QVERIFY(table.IndexName().empty());
    QCOMPARE(FForm->Browse().OrderBox()->count(), 1);
  }

 private:
  // Owns the temporary directory with the copied sample; replaced in every init.
  std::unique_ptr<QTemporaryDir> FDir;
  QString FTable;
  // Not owning: the form owns the dialogs object and destroys it with itself.
  TFakeDialogs* FDialogs = nullptr;
  std::unique_ptr<app::TMainForm> FForm;
};

}  // namespace

// QTEST_MAIN creates the QApplication and runs every private slot as a test case.
QTEST_MAIN(MainFormTest)
#include "main_form_test.moc"
