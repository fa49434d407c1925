// Shared by the window's tests: a private copy of the sample table, a second component over a
// table file, to read what is stored independently of the object under test, and dialogs
// that the tests answer.
#pragma once

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTableWidget>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "dbf/component/dbf.h"
#include "platform/codepage.h"
#include "support/dbf_builder.h"
#include "support/source_dir.h"

namespace apptest {

inline QString SampleTable() {
  return QStringLiteral(TABULET_SOURCE_DIR "/samples/buchungen.dbf");
}

// Copies the sample table and its memo file into `dir`; returns the table's path.
inline QString CopySample(const QTemporaryDir& dir) {
  const QString table = dir.filePath(QStringLiteral("buchungen.dbf"));
  QFile::copy(SampleTable(), table);
  QFile::copy(QStringLiteral(TABULET_SOURCE_DIR "/samples/buchungen.dbt"),
              dir.filePath(QStringLiteral("buchungen.dbt")));
  QFile(table).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  QFile(dir.filePath(QStringLiteral("buchungen.dbt")))
      .setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  return table;
}

// The table opened by a component of its own, texts kept in the table's code page.
inline std::unique_ptr<dbf::TDbf> OpenComponent(const QString& path) {
  auto table = std::make_unique<dbf::TDbf>();
  table->SetTableName(path.toStdString());
  table->OnTranslate = dbf::KeepTableCodePage;
  table->Open();
  return table;
}

// Every visible record's display texts, in UTF-8, as the component gives them.
inline std::vector<std::vector<QString>> StoredTexts(const QString& path) {
  auto table = OpenComponent(path);
  const int codePage = table->DbfFile()->UseCodePage();
  std::vector<std::vector<QString>> rows;
  for (table->First(); !table->Eof(); table->Next()) {
    std::vector<QString> row;
    for (int32_t i = 0; i < table->FieldCount(); ++i)
      row.push_back(
          QString::fromStdString(platform::ToUtf8(codePage, table->Fields(i).DisplayText())));
    rows.push_back(row);
  }
  return rows;
}

// A table of `records` records with one field NUM C(8) holding the record's number with
// leading zeros (so that its text order is its number order), deleted where `deleted` says.
// Records of 9 bytes are written in large pieces: ten million take a second or so.
inline void WriteNumberTable(const QString& path, int32_t records,
                             const std::function<bool(int32_t recNo)>& deleted = {}) {
  std::vector<uint8_t> bytes = testing_util::DbfBuilder(0x03, {{"NUM", 'C', 8}}, 0x57)
                                   .HeaderRecordCount(static_cast<uint32_t>(records))
                                   .Bytes();
  bytes.pop_back();  // the end-of-file byte follows the records
  std::FILE* file = std::fopen(path.toLocal8Bit().constData(), "wb");
  if (file == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  constexpr int32_t kChunk = 1 << 16;
  std::vector<char> chunk;
  chunk.reserve(static_cast<size_t>(kChunk) * 9);
  char number[16];
  for (int32_t recNo = 1; recNo <= records; ++recNo) {
    chunk.push_back(deleted && deleted(recNo) ? '*' : ' ');
    std::snprintf(number, sizeof number, "%08d", recNo);
    chunk.insert(chunk.end(), number, number + 8);
    if (recNo % kChunk == 0 || recNo == records) {
      std::fwrite(chunk.data(), 1, chunk.size(), file);
      chunk.clear();
    }
  }
  std::fputc(0x1A, file);
  std::fclose(file);
}

// Answers the window's questions from queues the test fills; records what was shown.
class TFakeDialogs : public app::TDialogs {
 public:
  QStringList Files;  // answers of the file dialogs, in turn; empty: cancelled
  QStringList Texts;  // answers of the text questions, in turn; none left: cancelled
  bool ConfirmAnswer = true;
  app::TPostFailure PostAnswer = app::TPostFailure::BackToRecord;
  QStringList Errors, Questions, Opened, DialogNames;
  QStringList StructureFields;  // rows of the last structure dialog's field table

  QString Execute(QFileDialog& dialog) override {
    DialogNames << dialog.objectName();
    return Files.isEmpty() ? QString() : Files.takeFirst();
  }
  bool Confirm(QWidget*, const QString& question) override {
    Questions << question;
    return ConfirmAnswer;
  }
  void ShowError(QWidget*, const QString& message) override { Errors << message; }
  app::TPostFailure AskPostFailed(QWidget*, const QString& message) override {
    Errors << message;
    return PostAnswer;
  }
  void RunModal(QDialog& dialog) override {
    DialogNames << dialog.objectName();
    if (auto* fields = dialog.findChild<QTableWidget*>(QStringLiteral("FieldTable"))) {
      StructureFields.clear();
      for (int row = 0; row < fields->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < fields->columnCount(); ++column)
          cells << fields->item(row, column)->text();
        StructureFields << cells.join(u' ');
      }
    }
  }
  void OpenDocument(const QString& path) override { Opened << path; }
  bool AskText(QWidget*, const QString&, const QString& label, QString& text) override {
    Questions << label;
    if (Texts.isEmpty()) return false;
    text = Texts.takeFirst();
    return true;
  }
};

}  // namespace apptest
