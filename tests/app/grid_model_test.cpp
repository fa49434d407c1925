// The grid's model over the table component, without widgets.
#include <QSignalSpy>
#include <QTest>

#include "app/grid_model.h"
#include "app_fixture.h"
#include "support/dbf_builder.h"

namespace {

// Reads the display role through the model's own data(), as a view would, so the text is what the
// model formats for the cell (a memo's first line, bytes in hexadecimal), not the field's raw
// value.
QString CellText(const app::TGridModel& model, int row, int column) {
  return model.data(model.index(row, column)).toString();
}

// More rows than the sample's 48 shown records.
constexpr int kSampleRows = 60;

// Each test builds its own component, data source and model over the table copied into FDir; the
// tests read the file back through apptest::StoredTexts, a second component, to see what was
// stored.
class GridModelTest : public QObject {
  Q_OBJECT

 private slots:
  // The chain is built in this order because the source wraps the component and the model reads
  // through the source.
  void init() {
    FTable = apptest::CopySample(FDir);
    FDbf = apptest::OpenComponent(FTable);
    FSource = std::make_unique<db::TDataSource>(FDbf.get());
    FModel = std::make_unique<app::TGridModel>(*FSource);
    // The model converts texts with the same code page that StoredTexts uses, so its cells and the
    // stored texts compare one to one.
    FModel->SetTextCodePage(FDbf->DbfFile()->UseCodePage());
    // Refusals are collected here instead of shown, so a test can count how many the model
    // reported.
    FModel->OnError = [this](const QString& message) { FErrors << message; };
    // Room for every record of the sample.
    FModel->SetWindowRows(kSampleRows);
    // Messages that arose while setting up are not counted against any test.
    FErrors.clear();
  }
  // Torn down in reverse order of construction: the model before the source it reads, the source
  // before the component it wraps.
  void cleanup() {
    FModel.reset();
    FSource.reset();
    FDbf.reset();
  }

  void ShowsWhatTheDataSetHolds() {
    // The sample's deleted records (18 and 37) have no rows: no gaps, no blank rows.
    const auto stored = apptest::StoredTexts(FTable);
    QCOMPARE(FModel->rowCount(), static_cast<int>(stored.size()));
    QCOMPARE(FModel->columnCount(), FDbf->FieldCount());
    for (int row = 0; row < FModel->rowCount(); ++row) {
      const auto& texts = stored[static_cast<size_t>(row)];
      for (int column = 0; column < FModel->columnCount(); ++column) {
        const db::TField& field = *FModel->FieldOf(column);
        const QString expected = texts[static_cast<size_t>(column)];
        const QModelIndex index = FModel->index(row, column);
        // A boolean shows as a check state, not as text; the component's display text for a set
        // value is "True".
        if (field.DataType() == db::ftBoolean) {
          QCOMPARE(index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked,
                   expected == QStringLiteral("True"));
        } else if (field.IsBlob()) {
          // The first line, marked when more lines follow (the sample's memos start with text).
          const QString first = expected.section(u'\n', 0, 0).section(u'\r', 0, 0);
          // Example: a stored memo "Zeile\r\nMehr" has the first line "Zeile", shorter than the
          // trimmed memo, so the cell shows "Zeile ⏎"; a memo of one line with text shows that
          // line unmarked.
          QCOMPARE(index.data().toString(), first.size() < expected.trimmed().size()
                                                ? first + QStringLiteral(" \u23CE")
                                                : first);
        } else {
          QCOMPARE(index.data().toString(), expected);
        }
        const auto alignment = index.data(Qt::TextAlignmentRole).value<Qt::Alignment>();
        // Right alignment appears exactly when the field is right-justified, no more and no less.
        QCOMPARE(bool(alignment & Qt::AlignRight), field.Alignment() == db::taRightJustify);
      }
    }
    // The header gives the physical record number, past the deleted ones too.
    QCOMPARE(FModel->headerData(0, Qt::Vertical).toString(), QStringLiteral("\u25B6 1"));
    // Record 18 is deleted and hidden, so row 16 shows record 17 and row 17 already shows record
    // 19.
    QCOMPARE(FModel->headerData(16, Qt::Vertical).toString(), QStringLiteral("17"));
    QCOMPARE(FModel->headerData(17, Qt::Vertical).toString(), QStringLiteral("19"));
    // With records 18 and 37 skipped, the 48th row (index 47) holds record 50.
    QCOMPARE(FModel->RecordNumberOf(47), 50);
    // Reading rows leaves the dataset's active record where it was.
    QCOMPARE(FDbf->RecNo(), 1);
    QCOMPARE(FModel->CurrentRow(), 0);
    QVERIFY(FModel->HoldsAll());
    QCOMPARE(FModel->headerData(1, Qt::Horizontal).toString(), QStringLiteral("DATUM"));
  }

  void MemoCellsShowTheirFirstLineWithText() {
    struct Case {
      std::string memo;
      QString shown;
    };
    // Leading blank lines are skipped to the first line with text; blank lines after the only line
    // add no marker; 250 characters are cut to 200 and marked; these ten bytes are shown as binary
    // with their size.
    const Case cases[] = {
        {"\r\n\r\n  \r\nZweite Zeile\r\nDritte", QStringLiteral("Zweite Zeile \u23CE")},
        {"Nur eine Zeile\r\n  \r\n", QStringLiteral("Nur eine Zeile")},
        {std::string(250, 'a'), QString(200, u'a') + QStringLiteral(" \u23CE")},
        {std::string("GIF89a\x01\x00\x02\x00", 10), QStringLiteral("(bin\u00E4r, 10 Bytes)")},
    };
    const int memo = FDbf->FieldByName("NOTIZ").Index();
    // Each case is written into the record of rows 0 to 3 by making that row current, then Edit,
    // set, Post.
    for (int row = 0; row < 4; ++row) {
      QVERIFY(FModel->SetCurrentRow(row));
      FDbf->Edit();
      FDbf->FieldByName("NOTIZ").SetAsString(cases[row].memo);
      FDbf->Post();
    }
    // With row 5 active, rows 0 to 3 are read from the stored records rather than from the active
    // record's fields.
    QVERIFY(FModel->SetCurrentRow(5));
    for (int row = 0; row < 4; ++row) QCOMPARE(CellText(*FModel, row, memo), cases[row].shown);
    // Row 3 made active is read from the fields instead; both paths must give the same text.
    QVERIFY(FModel->SetCurrentRow(3));  // the active row is read from the fields
    QCOMPARE(CellText(*FModel, 3, memo), cases[3].shown);
  }

  // Ctrl+C's text: every selected record read whole, quoted where tab-separated text needs it,
  // gap rows left out; too much is refused.
  void CopyTextHoldsTheSelectedRecordsWhole() {
    const int text = FDbf->FieldByName("TEXT").Index();
    const int memo = FDbf->FieldByName("NOTIZ").Index();
    // The tab in TEXT and the line break in the memo make both values need quoting in
    // tab-separated text.
    FDbf->Edit();
    FDbf->FieldByName("TEXT").SetAsString("Tab\there");
    FDbf->FieldByName("NOTIZ").SetAsString(std::string(300, 'm') + "\r\nEnde");
    FDbf->Post();
    const int last = FModel->rowCount() - 1;
    // Every row from TEXT through NOTIZ; the header line shows these are seven neighbouring
    // columns.
    QItemSelection all(FModel->index(0, text), FModel->index(last, memo));
    QString copied;
    QVERIFY(FModel->CopyText(all, copied));
    QStringList lines = copied.split(u'\n');
    // The copied text ends with a line feed, so its split leaves an empty last element.
    QCOMPARE(lines.takeLast(), QString());
    QCOMPARE(lines[0], QStringLiteral("TEXT\tSOLL\tHABEN\tBETRAG\tSTEUER\tBEZAHLT\tNOTIZ"));
    QVERIFY(lines[1].startsWith(QStringLiteral("\"Tab\there\"\t")));
    // The memo is copied whole, 300 characters rather than the cell's 200, and its CR LF arrives
    // as a bare line feed, so this part ends with the m's.
    QVERIFY(lines[1].endsWith(QStringLiteral("\t\"") + QString(300, u'm')));
    QCOMPARE(lines[2], QStringLiteral("Ende\""));
    // A line per record beside the header, and a line per line end inside the memos.
    qsizetype expected = 1;
    for (const auto& record : apptest::StoredTexts(FTable))
      expected += 1 + record[static_cast<size_t>(memo)].count(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), expected);
    QCOMPARE(FDbf->RecNo(), 1);  // the walk returns to the active record

    FErrors.clear();
    // A limit of 100 characters refuses the whole copy, empties the output and reports one error.
    FModel->MaxCopyChars = 100;
    QVERIFY(!FModel->CopyText(all, copied));
    QVERIFY(copied.isEmpty());
    QCOMPARE(FErrors.size(), 1);
    // MaxCopyChars still stands at 100 here; the cell limit is set as well and the copy is refused
    // with one more error.
    FModel->MaxCopyCells = 10;
    QVERIFY(!FModel->CopyText(all, copied));
    QCOMPARE(FErrors.size(), 2);
  }

  void EditGoesThroughTheDataSetAndIsPostedOnLeavingTheRow() {
    const int text = FDbf->FieldByName("TEXT").Index();
    const int memo = FDbf->FieldByName("NOTIZ").Index();
    // A window of eight rows keeps the comparison below to a few rows around the edited one.
    FModel->SetWindowRows(8);
    std::vector<QString> before;
    for (int row = 0; row < FModel->rowCount(); ++row)
      before.push_back(CellText(*FModel, row, memo) + CellText(*FModel, row, text));
    // setData starts the edit on row 2, makes it the current row and marks its header with the
    // pencil.
    QVERIFY(FModel->setData(FModel->index(2, text), QStringLiteral("Ärger & Öl")));
    QCOMPARE(FDbf->State(), db::dsEdit);
    QCOMPARE(FModel->CurrentRow(), 2);
    QCOMPARE(FModel->headerData(2, Qt::Vertical).toString(), QStringLiteral("\u270E 3"));
    QCOMPARE(CellText(*FModel, 2, text), QStringLiteral("Ärger & Öl"));
    // The other rows keep showing their records, memos too, while one is edited.
    for (int row = 0; row < FModel->rowCount(); ++row) {
      if (row == 2) continue;
      QCOMPARE(CellText(*FModel, row, memo) + CellText(*FModel, row, text),
               before[static_cast<size_t>(row)]);
    }
    // Leaving the row posts the edit; the second component reading the file sees the new text.
    QVERIFY(FModel->SetCurrentRow(4));
    QCOMPARE(FDbf->State(), db::dsBrowse);
    QCOMPARE(apptest::StoredTexts(FTable)[2][static_cast<size_t>(text)],
             QStringLiteral("Ärger & Öl"));
    QCOMPARE(CellText(*FModel, 2, text), QStringLiteral("Ärger & Öl"));
  }

  void RefusedEditIsReportedAndTheEditStays() {
    struct Case {
      const char* field;
      QString value;
    };
    // One value too wide for its numeric field and one with characters outside the table's code
    // page.
    const Case cases[] = {
        {"SOLL", QStringLiteral("123456789")},     // does not fit N(4)
        {"TEXT", QStringLiteral("\u4E2D\u6587")},  // not in code page 1252
    };
    for (const Case& c : cases) {
      FErrors.clear();
      const int column = FDbf->FieldByName(c.field).Index();
      const QString before = CellText(*FModel, 0, column);
      QVERIFY(!FModel->setData(FModel->index(0, column), c.value));
      QCOMPARE(FErrors.size(), 1);
      QCOMPARE(CellText(*FModel, 0, column), before);
      QCOMPARE(FDbf->State(), db::dsEdit);
      // Each refused edit leaves the dataset in edit state, so it is cancelled before the next
      // case.
      FDbf->Cancel();
    }
  }

  // A deleted record leaves the rows, with no blank row in its place; shown again, it is
  // marked and greyed, and a recall makes it a record like the others.
  void DeletedRecordsLeaveNoBlankRowAndCanBeRecalled() {
    const auto stored = apptest::StoredTexts(FTable);
    const int rows = FModel->rowCount();
    QVERIFY(FModel->SetCurrentRow(3));
    // Row 3 is record 4; after the delete the rows close up and row 3 shows record 5, which is
    // stored[4].
    FDbf->Delete();
    QCOMPARE(FModel->rowCount(), rows - 1);
    QCOMPARE(CellText(*FModel, 3, 0), stored[4][0]);
    QCOMPARE(FModel->CurrentRow(), 3);
    QCOMPARE(FModel->RecordNumberOf(3), 5);

    FDbf->SetShowDeleted(true);
    // Counted from the row count before the delete: minus this one, plus the three deleted records
    // now shown.
    QCOMPARE(FModel->rowCount(), rows + 2);  // the sample's two deleted records and this one
    QVERIFY(FModel->IsDeletedRow(3));
    QCOMPARE(CellText(*FModel, 3, 0), stored[3][0]);
    QCOMPARE(FModel->headerData(3, Qt::Vertical).toString(), QStringLiteral("4 \u2715"));
    QCOMPARE(FModel->data(FModel->index(3, 0), Qt::ForegroundRole).value<QColor>(),
             QColor(Qt::gray));
    QVERIFY(!FModel->IsDeletedRow(4));
    // Row 17 is record 18, one of the sample's own deleted records.
    QVERIFY(FModel->IsDeletedRow(17));
    QVERIFY(FModel->SetCurrentRow(3));
    FDbf->RecallCurrentRecord();
    QVERIFY(!FModel->IsDeletedRow(3));
    FDbf->SetShowDeleted(false);
    QCOMPARE(FModel->rowCount(), rows);
    QCOMPARE(static_cast<int>(apptest::StoredTexts(FTable).size()), rows);
  }

  void InsertHasItsOwnRowUntilPostedOrCancelled() {
    const int rows = FModel->rowCount();
    QVERIFY(FModel->SetCurrentRow(2));
    const QString third = CellText(*FModel, 2, 0);
    // The inserted record gets its own row, marked "*", at the current row; record 3 moves down to
    // row 3.
    FDbf->Insert();
    QCOMPARE(FModel->rowCount(), rows + 1);
    QCOMPARE(FModel->CurrentRow(), 2);
    QCOMPARE(FModel->headerData(2, Qt::Vertical).toString(), QStringLiteral("*"));
    QCOMPARE(CellText(*FModel, 3, 0), third);
    QCOMPARE(FModel->RecordNumberOf(3), 3);
    FDbf->Cancel();
    QCOMPARE(FModel->rowCount(), rows);
    QCOMPARE(CellText(*FModel, 2, 0), third);

    FDbf->Append();
    // Append places the new row after the last record, at index rows.
    QCOMPARE(FModel->CurrentRow(), rows);
    QVERIFY(FModel->setData(FModel->index(rows, 0), QStringLiteral("4711")));
    FDbf->Post();
    QCOMPARE(FModel->rowCount(), rows + 1);
    QCOMPARE(CellText(*FModel, rows, 0), QStringLiteral("4711"));
    QCOMPARE(FModel->CurrentRow(), rows);
    // The sample holds 50 records on disk, 48 shown and 2 deleted, so the appended one is record
    // 51.
    QCOMPARE(FModel->RecordNumberOf(rows), 51);
  }

  void RefreshShowsAnotherProcessAppend() {
    const int rows = FModel->rowCount();
    {
      // The other component lives only in this block and is closed before the refresh reads the
      // file again.
      auto other = apptest::OpenComponent(FTable);
      other->Append();
      other->FieldByName("BELEGNR").SetAsInteger(9999);
      other->Post();
    }
    FDbf->Refresh();
    QCOMPARE(FModel->rowCount(), rows + 1);
    QCOMPARE(CellText(*FModel, rows, 0), QStringLiteral("9999"));
  }

  // Qt hears only of the window's rows, whatever the table's size; the window moves with the
  // dataset: to either end, to a position, by records.
  void HoldsOnlyTheWindowOfATableOfAnySize() {
    constexpr int kRecords = 1'000'000;
    const QString path = FDir.filePath(QStringLiteral("million.dbf"));
    apptest::WriteNumberTable(path, kRecords);
    auto dbf = apptest::OpenComponent(path);
    db::TDataSource source(dbf.get());
    app::TGridModel model(source);
    // Only 25 rows are ever reported to Qt, while PositionCount gives the table's full million.
    model.SetWindowRows(25);
    QCOMPARE(model.rowCount(), 25);
    QCOMPARE(model.PositionCount(), kRecords);
    QCOMPARE(CellText(model, 0, 0), QStringLiteral("00000001"));
    QVERIFY(!model.HoldsAll());
    QVERIFY(model.Last());
    QCOMPARE(model.rowCount(), 25);
    // Moving to the end puts the window's last row on the last record.
    QCOMPARE(model.CurrentRow(), 24);
    QCOMPARE(CellText(model, 24, 0), QStringLiteral("01000000"));
    QCOMPARE(model.Position(), kRecords);
    QVERIFY(model.MoveToPosition(kRecords / 2));
    QCOMPARE(CellText(model, model.CurrentRow(), 0), QStringLiteral("00500000"));
    QCOMPARE(model.RecordNumberOf(model.CurrentRow()), kRecords / 2);
    int moved = 0;
    // MoveBy reports how far it actually moved; here all 30 records, from position 500000 to
    // 499970.
    QVERIFY(model.MoveBy(-30, &moved));
    QCOMPARE(moved, -30);
    QCOMPARE(model.Position(), kRecords / 2 - 30);
    QVERIFY(model.First());
    QCOMPARE(model.CurrentRow(), 0);
    QCOMPARE(model.RecordNumberOf(0), 1);
    QCOMPARE(model.rowCount(), 25);
  }

  // A field of a type the engine does not know shows its bytes in hexadecimal and cannot be
  // edited; editing the record's other fields keeps its bytes.
  void FieldsOfAnUnknownTypeShowTheirBytesReadOnly() {
    const QString path = FDir.filePath(QStringLiteral("raw.dbf"));
    // PIC has type 'P', which the engine does not know, so the model can only show its three
    // bytes.
    testing_util::DbfBuilder(0x03, {{"NAME", 'C', 4}, {"PIC", 'P', 3}}, 0x57)
        .Record({"Anna", std::string("\x01\xAB\x00", 3)})
        .Write(path.toStdString());
    auto dbf = apptest::OpenComponent(path);
    db::TDataSource source(dbf.get());
    app::TGridModel model(source);
    model.SetTextCodePage(dbf->DbfFile()->UseCodePage());
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(CellText(model, 0, 1), QStringLiteral("01ab00"));
    QVERIFY(!(model.flags(model.index(0, 1)) & Qt::ItemIsEditable));
    QVERIFY(!model.setData(model.index(0, 1), QStringLiteral("ffffff")));
    QVERIFY(model.setData(model.index(0, 0), QStringLiteral("Anne")));
    dbf->Post();
    dbf->Close();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Editing NAME rewrote the record without touching PIC: "Anne" is still followed by the same
    // three bytes on disk.
    QVERIFY(file.readAll().contains(QByteArray("Anne\x01\xAB\x00", 7)));
  }

  void ClosingEmptiesTheModel() {
    // Closing the table must reset the model exactly once, leaving no rows and no columns.
    QSignalSpy resets(FModel.get(), &QAbstractItemModel::modelReset);
    FDbf->Close();
    QCOMPARE(FModel->rowCount(), 0);
    QCOMPARE(FModel->columnCount(), 0);
    QCOMPARE(resets.size(), 1);
  }

 private:
  // The temporary directory lives as long as the test object, so every test's init copies into the
  // same directory.
  QTemporaryDir FDir;
  QString FTable;
  std::unique_ptr<dbf::TDbf> FDbf;
  std::unique_ptr<db::TDataSource> FSource;
  std::unique_ptr<app::TGridModel> FModel;
  QStringList FErrors;
};

}  // namespace

// Runs without a GUI application, since these tests create no widgets.
QTEST_GUILESS_MAIN(GridModelTest)
#include "grid_model_test.moc"
