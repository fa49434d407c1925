/*
 * Builds a modal dialog that describes the open table. At the top is a form with the file path,
 * table level and version byte, code page, driver byte, record count and memo file. Below it come
 * a read-only table of the field definitions and a list of the index tags. Each value comes from a
 * helper here that reads the table's TDbfFile. Text stored in the table (field names, tag names,
 * key expressions, the dBase 7 language string) is converted from the code page the file uses.
 * StaleCountText is also visible outside this file and feeds the records row.
 */
#include "app/structure_dialog.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/code_page_box.h"
#include "dbf/index/dbf_idxfile.h"
#include "dbf/table/dbf_constants.h"
#include "dbf/table/dbf_describe.h"
#include "platform/codepage.h"

namespace app {
namespace {

// Always two upper-case digits with a leading zero, so 10 gives "0x0A".
QString Hex(uint8_t byte) {
  return QStringLiteral("0x") + QString::number(byte, 16).toUpper().rightJustified(2, u'0');
}

QString Text(int codePage, const std::string& bytes) {
  return QString::fromStdString(platform::ToUtf8(codePage, bytes));
}

// Shows the code page in use, by name when TCodePageBox knows one. When the user chose a code
// page, it also shows what the header names, for example "(gewählt; die Tabelle nennt keinen)"
// when the header names none. Without a choice, the page is marked as the default only when the
// header names none.
QString CodePageText(const dbf::TDbf& table, const dbf::TDbfFile& file) {
  const int codePage = file.UseCodePage();
  const QString name = TCodePageBox::CodePageName(codePage);
  QString text = name.isEmpty() ? QString::number(codePage)
                                : QStringLiteral("%1 – %2").arg(codePage).arg(name);
  if (table.CodePageOverride() != 0)
    text += u' ' +
            (file.FileCodePage() != 0
                 ? TStructureDialog::tr("(gewählt; die Tabelle nennt %1)").arg(file.FileCodePage())
                 : TStructureDialog::tr("(gewählt; die Tabelle nennt keinen)"));
  else if (file.FileCodePage() == 0)
    text += u' ' + TStructureDialog::tr("(Vorgabe; die Tabelle nennt keinen)");
  return text;
}

QString DriverText(const dbf::TDbfFile& file) {
  // dBase 7 tables carry a language driver name instead of a byte. The name is cut at its first
  // NUL; when there is none, find gives npos and the whole string stays.
  if (file.DbfVersion() == dbf::kDbfVersionDBase7) {
    const std::string name = file.GetLanguageStr();
    return QStringLiteral("\"%1\"").arg(Text(file.UseCodePage(), name.substr(0, name.find('\0'))));
  }
  return Hex(file.GetLanguageId());
}

QString MemoText(const dbf::TDbfFile& file) {
  if (!file.HasBlob()) return TStructureDialog::tr("keine");
  const QFileInfo memo(QString::fromStdString(file.MemoFileName()));
  // Only the memo file's name, with "(fehlt)" added when it does not exist on disk.
  return memo.fileName() + (memo.exists() ? QString() : u' ' + TStructureDialog::tr("(fehlt)"));
}

QTableWidget* FieldTable(const dbf::TDbfFile& file, QWidget* parent) {
  const dbf::TDbfFieldDefs& defs = file.FieldDefs();
  auto* fields = new QTableWidget(defs.Count(), 5, parent);
  fields->setObjectName(QStringLiteral("FieldTable"));
  fields->setHorizontalHeaderLabels({TStructureDialog::tr("Name"), TStructureDialog::tr("Typ"),
                                     TStructureDialog::tr("Art"), TStructureDialog::tr("Größe"),
                                     TStructureDialog::tr("Dezimalstellen")});
  fields->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fields->verticalHeader()->setVisible(false);
  for (int32_t i = 0; i < defs.Count(); ++i) {
    const dbf::TDbfFieldDef& def = defs.Items(i);
    const QString cells[] = {Text(file.UseCodePage(), def.FieldName),
                             QString::fromLatin1(def.TypeText().c_str()),
                             QString::fromLatin1(dbf::FieldKindName(def.FieldType())),
                             QString::number(def.Size()), QString::number(def.Precision())};
    for (int column = 0; column < 5; ++column) {
      auto* item = new QTableWidgetItem(cells[column]);
      // The size and decimal columns are right-aligned so their numbers line up.
      if (column >= 3) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      fields->setItem(i, column, item);
    }
  }
  // Rows only a little taller than the text, so more fields fit without scrolling.
  fields->verticalHeader()->setDefaultSectionSize(fields->fontMetrics().height() + 6);
  fields->resizeColumnsToContents();
  // After the columns are fitted to their contents, the name column takes the width that is left.
  fields->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  return fields;
}

QLabel* Value(const QString& text, const char* name, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  // Values can be selected and copied with the mouse, but not edited.
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// One line per tag of the table's open index files: name, key expression, what it keeps.
QStringList IndexTagTexts(dbf::TDbfFile& file) {
  QStringList texts;
  const int codePage = file.UseCodePage();
  for (const auto& base : file.IndexFiles()) {
    auto* index = dynamic_cast<dbf::TIndexFile*>(base.get());
    // Index files that are not a TIndexFile, or are not opened, add no lines.
    if (index == nullptr || !index->IsOpened()) continue;
    const QString fileName = QFileInfo(QFile::decodeName(index->GetFileName().c_str())).fileName();
    for (const std::string& name : index->GetTagNames()) {
      dbf::TDbfIndexDef def;
      // FillIndexDef supplies the key expression and the option bits that become the marks below.
      index->FillIndexDef(name, def);
      QStringList marks;
      if (def.Options & dbf::ixPrimary) marks << TStructureDialog::tr("primär");
      if (def.Options & dbf::ixUnique) marks << TStructureDialog::tr("eindeutig");
      if (def.Options & dbf::ixDescending) marks << TStructureDialog::tr("absteigend");
      QString text = QStringLiteral("%1: %2").arg(
          QString::fromStdString(platform::ToUtf8(codePage, name)),
          QString::fromStdString(platform::ToUtf8(codePage, def.SortField)));
      if (!marks.isEmpty()) text += QStringLiteral(" (%1)").arg(marks.join(QStringLiteral(", ")));
      texts << QStringLiteral("%1 — %2").arg(fileName, text);
    }
  }
  return texts;
}

QString RecordCountText(dbf::TDbfFile& file) {
  QString text = QString::number(file.GetRecordCount());
  const QString stale = StaleCountText(file);
  return stale.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, stale);
}

}  // namespace

QString StaleCountText(dbf::TDbfFile& file) {
  const auto inFile = static_cast<uint32_t>(file.GetRecordCount());
  // Empty when the header's count matches the records in the file, or when RecordsWritten is true.
  // For example, a header saying 10 in a file of 12 records makes the records row read "12 (der
  // Dateikopf nennt 10 Datensätze, die Datei enthält 12)".
  if (file.StoredRecordCount() == inFile || file.RecordsWritten()) return QString();
  return TStructureDialog::tr("der Dateikopf nennt %1 Datensätze, die Datei enthält %2")
      .arg(file.StoredRecordCount())
      .arg(inFile);
}

TStructureDialog::TStructureDialog(dbf::TDbf& table, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("StructureDialog"));
  setWindowTitle(tr("Tabellenstruktur"));
  setModal(true);
  resize(520, 480);
  // Dereferenced without a check, so the table must be open.
  dbf::TDbfFile& file = *table.DbfFile();
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  form->addRow(tr("Datei:"), Value(QString::fromStdString(table.FilePathFull() + table.TableName()),
                                   "TableFile", this));
  form->addRow(tr("Tabellenebene:"), Value(tr("%1 (Level %2), Versionsbyte %3")
                                               .arg(QString::fromLatin1(dbf::TableLevelName(file)))
                                               .arg(table.TableLevel())
                                               .arg(Hex(dbf::StoredVersionByte(file))),
                                           "Level", this));
  form->addRow(tr("Zeichensatz:"), Value(CodePageText(table, file), "CodePage", this));
  form->addRow(tr("Treiberbyte:"), Value(DriverText(file), "Driver", this));
  form->addRow(tr("Datensätze:"), Value(RecordCountText(file), "Records", this));
  form->addRow(tr("Memodatei:"), Value(MemoText(file), "MemoFile", this));
  layout->addLayout(form);
  layout->addWidget(new QLabel(tr("Felder:"), this));
  // Stretch factor 1: the field table takes any extra height of the dialog.
  layout->addWidget(FieldTable(file, this), 1);

  layout->addWidget(new QLabel(tr("Indizes:"), this));
  auto* tags = new QListWidget(this);
  tags->setObjectName(QStringLiteral("IndexTagList"));
  for (const QString& tag : IndexTagTexts(file)) tags->addItem(tag);
  // The placeholder keeps row 0 present, which the height limit below measures.
  if (tags->count() == 0) tags->addItem(tr("keine"));
  // At most three rows high plus the frame; longer lists scroll.
  tags->setMaximumHeight(tags->sizeHintForRow(0) * 3 + 2 * tags->frameWidth());
  layout->addWidget(tags);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
}

}  // namespace app
