#include "app/grid_model.h"

#include <algorithm>
#include <exception>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/engine_messages.h"
#include "dbf/base/dbf_str.h"
#include "dbf/component/dbf.h"
#include "dbf/table/dbf_constants.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/settings.h"

namespace app {
namespace {

// Memos show their first line with text, and not more of it than a cell can use.
constexpr qsizetype kMemoPreview = 200;
// Follows a memo's line in its cell when more of the memo is not shown.
constexpr char16_t kMoreMark[] = u" \u23CE";

bool IsLineEnd(QChar c) {
  return c == u'\r' || c == u'\n';
}

// The first line holding more than blanks, marked when the memo goes on after what is shown.
QString MemoPreview(QStringView text) {
  QStringView line;
  qsizetype at = 0;
  while (at < text.size() && line.isEmpty()) {
    qsizetype end = at;
    while (end < text.size() && !IsLineEnd(text[end])) ++end;
    if (!text.sliced(at, end - at).trimmed().isEmpty()) line = text.sliced(at, end - at);
    at = end;
    while (at < text.size() && IsLineEnd(text[at])) ++at;
  }
  const bool more = line.size() > kMemoPreview || !text.sliced(at).trimmed().isEmpty();
  QString shown = line.left(kMemoPreview).toString();
  if (more) shown += QString::fromUtf16(kMoreMark);
  return shown;
}

// Bytes no text holds: control bytes other than tab, line feed, form feed, carriage return and
// the end-of-file mark some writers leave in memos.
bool LooksBinary(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\f' && byte != '\r' &&
           byte != 0x1A;
  });
}

QString BinaryText(size_t bytes) {
  return TGridModel::tr("(binär, %1 Bytes)").arg(bytes);
}

// A value as tab-separated text holds it: in double quotes, its quotes doubled, when it holds a
// tab, a line end or a quote.
void AppendQuoted(QString& text, const QString& value) {
  if (!value.contains(u'\t') && !value.contains(u'\n') && !value.contains(u'\r') &&
      !value.contains(u'"')) {
    text += value;
    return;
  }
  text += u'"';
  text += QString(value).replace(u'"', QStringLiteral("\"\""));
  text += u'"';
}

}  // namespace

TGridModel::TGridModel(db::TDataSource& source, QObject* parent) : QAbstractTableModel(parent) {
  SetDataSource(&source);
  if (Active()) ReadWindow(true);
}

TGridModel::~TGridModel() {
  SetDataSource(nullptr);
}

void TGridModel::SetTextCodePage(int codePage) {
  FCodePage = codePage;
  ReadWindow(true);
}

void TGridModel::SetWindowRows(int rows) {
  rows = std::max(rows, 1);
  if (rows == BufferCount()) return;
  // The dataset fills the new buffers without telling its links: read what they hold.
  SetBufferCount(rows);
  if (Active()) ReadWindow();
}

int TGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FFields.size());
}

db::TField* TGridModel::FieldOf(int column) const {
  return column >= 0 && column < columnCount() ? FFields[static_cast<size_t>(column)] : nullptr;
}

int32_t TGridModel::RecordNumberOf(int row) const {
  return row >= 0 && row < rowCount() ? FRows[static_cast<size_t>(row)].RecNo : 0;
}

bool TGridModel::IsDeletedRow(int row) const {
  return row >= 0 && row < rowCount() && FRows[static_cast<size_t>(row)].Deleted;
}

TGridModel::TCell TGridModel::ReadCell(db::TField& field) const {
  TCell cell;
  if (field.DataType() == db::ftBoolean) {
    if (!field.IsNull()) cell.Check = field.AsBoolean() ? 1 : 0;
    return cell;
  }
  if (!field.IsBlob()) {
    cell.Text = CopyTextOf(field);
    return cell;
  }
  // A memo's cell shows its first line; a size text is one line and shows as it is.
  cell.Text = FMemosUnavailable && field.ReadOnly() ? tr("(Memodatei fehlt)")
                                                    : MemoPreview(CopyTextOf(field));
  return cell;
}

QString TGridModel::CopyTextOf(db::TField& field) const {
  if (field.DataType() == db::ftBoolean && field.IsNull()) return {};
  if (!field.IsBlob())
    return QString::fromStdString(platform::ToUtf8(CodePageInUse(), field.TextView(true)));
  const std::string bytes = field.AsString();
  if (field.DataType() != db::ftMemo || LooksBinary(bytes)) return BinaryText(bytes.size());
  return QString::fromStdString(platform::ToUtf8(CodePageInUse(), bytes))
      .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The record the dataset holds active now, as a row. While a record is being changed the
// memos of the other rows are not read: the dataset keeps one memo stream per field, which
// holds the changed record's memo then. Those cells keep what `previous` showed for the record.
TGridModel::TRow TGridModel::ReadActiveRow(const std::vector<TRow>& previous, bool otherRow) const {
  TRow row;
  auto* table = dynamic_cast<dbf::TDbf*>(Data());
  // A new record carries the bookmark of the record it was inserted at until it is stored.
  const bool fresh = !otherRow && Data()->State() == db::dsInsert;
  if (table && !fresh) {
    row.RecNo = table->PhysicalRecNo();
    const uint8_t* record = table->CurrentRecord();
    row.Deleted = record != nullptr && record[0] == dbf::kRecordDeleted;
  }
  const bool keepMemos = otherRow && Data()->State() != db::dsBrowse;
  const TRow* before = nullptr;
  if (keepMemos) {
    for (const TRow& old : previous)
      if (old.RecNo == row.RecNo && row.RecNo > 0) before = &old;
  }
  row.Cells.reserve(FFields.size());
  for (size_t column = 0; column < FFields.size(); ++column) {
    db::TField& field = *FFields[column];
    if (keepMemos && field.IsBlob()) {
      row.Cells.push_back(before && column < before->Cells.size() ? before->Cells[column]
                                                                  : TCell{});
      continue;
    }
    row.Cells.push_back(ReadCell(field));
  }
  return row;
}

void TGridModel::ForEachRow(const std::function<void(int row)>& visit) const {
  auto* link = const_cast<TGridModel*>(this);
  const int active = link->ActiveRecord();
  const int rows = link->RecordCount();
  try {
    for (int row = 0; row < rows; ++row) {
      link->SetActiveRecord(row);
      visit(row);
    }
  } catch (...) {
    link->SetActiveRecord(active);
    throw;
  }
  link->SetActiveRecord(active);
}

void TGridModel::ReadWindow(bool resetFields) {
  if (FReading) return;
  FReading = true;
  const int previousRow = FCurrentRow;
  const size_t previousCount = FRows.size();
  std::vector<TRow> previous = std::move(FRows);
  FRows.clear();
  std::vector<db::TField*> fields;
  if (Active()) {
    db::TDataSet& dataSet = *Data();
    for (int32_t i = 0; i < dataSet.FieldCount(); ++i)
      if (dataSet.Fields(i).Visible()) fields.push_back(&dataSet.Fields(i));
  }
  const bool layout = resetFields || fields != FFields;
  if (layout) beginResetModel();
  FFields = std::move(fields);
  FCurrentRow = -1;
  FHoldsAll = false;
  try {
    if (Active() && !Data()->IsEmpty()) {
      db::TDataSet& dataSet = *Data();
      const int active = ActiveRecord();
      ForEachRow([&](int row) { FRows.push_back(ReadActiveRow(previous, row != active)); });
      FCurrentRow = active;
      FHoldsAll = RecordCount() < BufferCount();
      // A record being inserted has no position yet: the last one known stands.
      if (dataSet.State() != db::dsInsert) FPosition = dataSet.RecNo();
      FPositionCount = dataSet.RecordCount();
    } else {
      FPosition = 0;
      FPositionCount = Active() ? Data()->RecordCount() : 0;
      FHoldsAll = Active();
    }
  } catch (const std::exception& error) {
    FReading = false;
    if (layout) endResetModel();
    Report(error);
    return;
  }
  FReading = false;
  if (layout) {
    endResetModel();
  } else if (FRows.size() != previousCount) {
    // Qt hears of the rows that came or went, never of more than the window holds.
    if (FRows.size() > previousCount) {
      beginInsertRows({}, static_cast<int>(previousCount), static_cast<int>(FRows.size()) - 1);
      endInsertRows();
    } else {
      beginRemoveRows({}, static_cast<int>(FRows.size()), static_cast<int>(previousCount) - 1);
      endRemoveRows();
    }
  }
  if (!FRows.empty() && !FFields.empty())
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
  if (!FRows.empty()) emit headerDataChanged(Qt::Vertical, 0, rowCount() - 1);
  emit WindowMoved();
  if (layout || previousRow != FCurrentRow) emit CurrentRowChanged(FCurrentRow);
}

bool TGridModel::CopyText(const QItemSelection& selection, QString& text) const {
  text.clear();
  if (!Active() || selection.isEmpty()) return true;
  std::set<int> columnSet, rowSet;
  for (const QItemSelectionRange& range : selection) {
    for (int column = range.left(); column <= range.right(); ++column) columnSet.insert(column);
    for (int row = range.top(); row <= range.bottom(); ++row) rowSet.insert(row);
  }
  const std::vector<int> columns(columnSet.begin(), columnSet.end());
  const int64_t cells = int64_t(rowSet.size()) * int64_t(columns.size());
  if (cells > MaxCopyCells) {
    ReportText(tr("Die Auswahl ist zu groß zum Kopieren: %1 Zellen, höchstens %2 gehen in die "
                  "Zwischenablage.")
                   .arg(cells)
                   .arg(MaxCopyCells));
    return false;
  }
  const bool onlyActive = rowSet.size() == 1 && *rowSet.begin() == FCurrentRow;
  // Memos of other records are read through the streams that hold the changed record's.
  if (Data()->State() != db::dsBrowse && !onlyActive) {
    ReportText(
        tr("Zum Kopieren mehrerer Zeilen muss der geänderte Datensatz erst gespeichert oder "
           "verworfen werden."));
    return false;
  }
  QStringList names;
  for (int column : columns) names << QString::fromStdString(FieldOf(column)->FieldName());
  text = names.join(u'\t') + u'\n';
  bool held = true;
  try {
    ForEachRow([&](int row) {
      if (!held || !rowSet.contains(row)) return;
      for (size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) text += u'\t';
        if (selection.size() == 1 || selection.contains(index(row, columns[i])))
          AppendQuoted(text, CopyTextOf(*FieldOf(columns[i])));
      }
      text += u'\n';
      held = text.size() <= MaxCopyChars;
    });
  } catch (const std::exception& error) {
    Report(error);
    text.clear();
    return false;
  }
  if (held) return true;
  ReportText(tr("Die Auswahl ist zu groß zum Kopieren: mehr als %1 Zeichen.").arg(MaxCopyChars));
  text.clear();
  return false;
}

QVariant TGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !Active() || index.row() >= rowCount()) return {};
  db::TField* field = FieldOf(index.column());
  if (!field) return {};
  const TRow& row = FRows[static_cast<size_t>(index.row())];
  if (role == Qt::TextAlignmentRole) {
    const Qt::Alignment horizontal = field->Alignment() == db::taRightJustify ? Qt::AlignRight
                                     : field->Alignment() == db::taCenter     ? Qt::AlignHCenter
                                                                              : Qt::AlignLeft;
    return QVariant::fromValue(horizontal | Qt::AlignVCenter);
  }
  if (role == Qt::ForegroundRole) {
    // Deleted records, when shown, are greyed.
    if (row.Deleted) return QColor(Qt::gray);
    return {};
  }
  if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::CheckStateRole) return {};
  if (role == Qt::EditRole && index.row() == FCurrentRow && IsMemo(index.column())) {
    const QString text =
        QString::fromStdString(platform::ToUtf8(CodePageInUse(), field->AsString()));
    return QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  }
  const TCell& cell = row.Cells[static_cast<size_t>(index.column())];
  if (field->DataType() == db::ftBoolean) {
    if (role != Qt::CheckStateRole) return {};
    return cell.Check == 1 ? Qt::Checked : Qt::Unchecked;
  }
  return role == Qt::CheckStateRole ? QVariant() : QVariant(cell.Text);
}

QVariant TGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal) {
    if (role != Qt::DisplayRole) return {};
    db::TField* field = FieldOf(section);
    return field ? QVariant(QString::fromStdString(field->FieldName())) : QVariant();
  }
  if (section < 0 || section >= rowCount()) return {};
  const TRow& row = FRows[static_cast<size_t>(section)];
  if (role == Qt::ForegroundRole) return row.Deleted ? QVariant(QColor(Qt::gray)) : QVariant();
  if (role == Qt::ToolTipRole && row.Deleted) return tr("Gelöscht");
  if (role != Qt::DisplayRole) return {};
  QString mark;
  if (section == FCurrentRow) {
    switch (Data()->State()) {
      case db::dsEdit:
        mark = QStringLiteral("\u270E");  // pencil
        break;
      case db::dsInsert:
        mark = QStringLiteral("*");
        break;
      default:
        mark = QStringLiteral("\u25B6");  // the active record
        break;
    }
  }
  QString number = row.RecNo > 0 ? QString::number(row.RecNo) : QString();
  if (row.Deleted) number += QStringLiteral(" \u2715");  // a cross: marked deleted
  if (mark.isEmpty()) return number;
  return number.isEmpty() ? mark : mark + u' ' + number;
}

Qt::ItemFlags TGridModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags result = QAbstractTableModel::flags(index);
  db::TField* field = FieldOf(index.column());
  if (!field || !Active() || !Data()->CanModify()) return result;
  // Binary blobs have no text to edit; memos are edited whole (IsMemo).
  if (field->ReadOnly() || (field->IsBlob() && !IsMemo(index.column())) || field->Calculated())
    return result;
  // Other rows hold only a memo's first line: an editor filled from it would cut the memo.
  if (IsMemo(index.column()) && index.row() != FCurrentRow) return result;
  if (field->DataType() == db::ftBoolean) return result | Qt::ItemIsUserCheckable;
  return result | Qt::ItemIsEditable;
}

bool TGridModel::CancelPending() {
  if (!Active()) return false;
  const db::TDataSetState state = Data()->State();
  if (state != db::dsEdit && state != db::dsInsert) return false;
  return Run([this] { Data()->Cancel(); });
}

bool TGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  db::TField* field = FieldOf(index.column());
  if (!field || !Active() || !(flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)))
    return false;
  if (index.row() != FCurrentRow && !SetCurrentRow(index.row())) return false;
  try {
    db::TDataSet& dataSet = *Data();
    if (dataSet.State() == db::dsBrowse) dataSet.Edit();
    if (role == Qt::CheckStateRole && field->DataType() == db::ftBoolean) {
      field->SetAsBoolean(value.value<Qt::CheckState>() == Qt::Checked);
    } else if (role == Qt::EditRole) {
      const int codePage = CodePageInUse();
      QString text = value.toString();
      // Memos keep the line ends dBASE programs write.
      if (IsMemo(index.column()))
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
            .replace(u'\n', QStringLiteral("\r\n"));
      const std::string utf8 = text.toStdString();
      std::string stored;
      char32_t missing = 0;
      if (!platform::ConvertCodePageExact(platform::kCodePageUtf8, codePage, utf8, stored,
                                          missing)) {
        throw platform::EDbfError(fmt::format(dbf::STRING_CHARACTER_NOT_IN_CODE_PAGE,
                                              field->FieldName(), static_cast<uint32_t>(missing),
                                              codePage));
      }
      if (stored.empty())
        field->Clear();
      else
        field->SetAsString(stored);
    } else {
      return false;
    }
  } catch (const std::exception& error) {
    Report(error);
    return false;
  }
  return true;
}

int TGridModel::CodePageInUse() const {
  return FCodePage != 0 ? FCodePage : platform::Settings().AnsiCodePage;
}

bool TGridModel::IsMemo(int column) const {
  const db::TField* field = FieldOf(column);
  return field && field->DataType() == db::ftMemo;
}

bool TGridModel::AppendRow() {
  if (!Active()) return false;
  db::TDataSet& dataSet = *Data();
  if (dataSet.State() == db::dsInsert && !dataSet.Modified()) return true;
  // A table that cannot be changed gets no new row, and no message for the key either.
  if (!dataSet.CanModify()) return false;
  return Run([&] {
    if (dataSet.State() == db::dsEdit || dataSet.State() == db::dsInsert) dataSet.Post();
    dataSet.Append();
  });
}

bool TGridModel::SetCurrentRow(int row) {
  if (!Active() || row < 0 || row >= rowCount() || row == FCurrentRow) return Active();
  return MoveBy(row - FCurrentRow);
}

bool TGridModel::MoveBy(int distance, int* moved) {
  if (!Active()) return false;
  int done = 0;
  const bool ok = Run([&] { done = Data()->MoveBy(distance); });
  if (moved) *moved = done;
  return ok;
}

bool TGridModel::First() {
  return Active() && Run([this] { Data()->First(); });
}

bool TGridModel::Last() {
  return Active() && Run([this] { Data()->Last(); });
}

bool TGridModel::MoveToPosition(int position) {
  if (!Active()) return false;
  return Run([&] {
    db::TDataSet& dataSet = *Data();
    const int count = dataSet.RecordCount();
    if (count <= 0) return;
    // The ends are the dataset's own: its first and last records, wherever deleted or
    // filtered records lie.
    if (position <= 1)
      dataSet.First();
    else if (position >= count)
      dataSet.Last();
    else
      dataSet.SetRecNo(position);
  });
}

bool TGridModel::Run(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& error) {
    Report(error);
    return false;
  }
  return true;
}

void TGridModel::Report(const std::exception& error) const {
  ReportText(EngineText(error));
}

void TGridModel::ReportText(const QString& message) const {
  if (OnError) OnError(message);
}

void TGridModel::ActiveChanged() {
  ReadWindow(true);
}

void TGridModel::EditingChanged() {
  if (FCurrentRow >= 0) emit headerDataChanged(Qt::Vertical, FCurrentRow, FCurrentRow);
}

void TGridModel::DataSetChanged() {
  ReadWindow();
}

void TGridModel::DataSetScrolled(int32_t) {
  ReadWindow();
}

void TGridModel::RecordChanged(db::TField*) {
  if (FReading || FCurrentRow < 0 || FCurrentRow >= rowCount() || Data()->IsEmpty()) return;
  // Only the active record changed: it is read again, the other rows stay as they are.
  FReading = true;
  try {
    FRows[static_cast<size_t>(FCurrentRow)] = ReadActiveRow(FRows, false);
  } catch (const std::exception& error) {
    FReading = false;
    Report(error);
    return;
  }
  FReading = false;
  if (!FFields.empty())
    emit dataChanged(index(FCurrentRow, 0), index(FCurrentRow, columnCount() - 1));
  emit headerDataChanged(Qt::Vertical, FCurrentRow, FCurrentRow);
}

}  // namespace app
