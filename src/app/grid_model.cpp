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

// The selection's rows as sorted ranges [first, last] that neither overlap nor touch.
std::vector<std::pair<int, int>> RowRanges(const QItemSelection& selection) {
  std::vector<std::pair<int, int>> ranges;
  for (const QItemSelectionRange& range : selection)
    ranges.emplace_back(range.top(), range.bottom());
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<int, int>> merged;
  for (const auto& range : ranges) {
    if (!merged.empty() && range.first <= merged.back().second + 1)
      merged.back().second = std::max(merged.back().second, range.second);
    else
      merged.push_back(range);
  }
  return merged;
}

}  // namespace

TGridModel::TGridModel(db::TDataSource& source, QObject* parent) : QAbstractTableModel(parent) {
  SetDataSource(&source);
  if (Active()) Rebuild();
}

TGridModel::~TGridModel() {
  SetDataSource(nullptr);
}

void TGridModel::SetTextCodePage(int codePage) {
  beginResetModel();
  FCodePage = codePage;
  FBlocks.clear();
  endResetModel();
}

bool TGridModel::Inserting() const {
  return FInsertRow >= 0;
}

int TGridModel::PositionOfRow(int row) const {
  if (!Inserting() || row < FInsertRow) return row + 1;
  return row == FInsertRow ? 0 : row;
}

int TGridModel::RowOfPosition(int position) const {
  if (position <= 0) return -1;
  const int row = position - 1;
  return Inserting() && row >= FInsertRow ? row + 1 : row;
}

int TGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : FRowCount;
}

int TGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FFields.size());
}

db::TField* TGridModel::FieldOf(int column) const {
  return column >= 0 && column < columnCount() ? FFields[static_cast<size_t>(column)] : nullptr;
}

int TGridModel::CurrentRow() const {
  return FCurrentRow;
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
    return QString::fromStdString(platform::ToUtf8(CodePageInUse(), field.DisplayText()));
  const std::string bytes = field.AsString();
  if (field.DataType() != db::ftMemo || LooksBinary(bytes)) return BinaryText(bytes.size());
  return QString::fromStdString(platform::ToUtf8(CodePageInUse(), bytes))
      .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

bool TGridModel::CopyText(const QItemSelection& selection, QString& text) const {
  text.clear();
  if (!Active() || selection.isEmpty()) return true;
  std::set<int> columnSet;
  for (const QItemSelectionRange& range : selection)
    for (int column = range.left(); column <= range.right(); ++column) columnSet.insert(column);
  const std::vector<int> columns(columnSet.begin(), columnSet.end());
  const std::vector<std::pair<int, int>> rows = RowRanges(selection);
  int64_t cells = 0;
  for (const auto& [first, last] : rows)
    cells += int64_t(last - first + 1) * int64_t(columns.size());
  if (cells > MaxCopyCells) {
    ReportText(tr("Die Auswahl ist zu groß zum Kopieren: %1 Zellen, höchstens %2 gehen in die "
                  "Zwischenablage.")
                   .arg(cells)
                   .arg(MaxCopyCells));
    return false;
  }
  const bool onlyActive =
      rows.size() == 1 && rows[0].first == FCurrentRow && rows[0].second == FCurrentRow;
  // Other records are read by moving through the dataset, which would post a pending change.
  if (Data()->State() != db::dsBrowse && !onlyActive) {
    ReportText(
        tr("Zum Kopieren mehrerer Zeilen muss der geänderte Datensatz erst gespeichert oder "
           "verworfen werden."));
    return false;
  }
  QStringList names;
  for (int column : columns) names << QString::fromStdString(FieldOf(column)->FieldName());
  text = names.join(u'\t') + u'\n';
  const auto appendRow = [&](int row) {
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) text += u'\t';
      if (selection.size() == 1 || selection.contains(index(row, columns[i])))
        AppendQuoted(text, CopyTextOf(*FieldOf(columns[i])));
    }
    text += u'\n';
    return text.size() <= MaxCopyChars;
  };
  const bool held = onlyActive ? appendRow(FCurrentRow) : WalkRows(rows, appendRow);
  if (held) return true;
  if (text.size() > MaxCopyChars)
    ReportText(tr("Die Auswahl ist zu groß zum Kopieren: mehr als %1 Zeichen.").arg(MaxCopyChars));
  text.clear();
  return false;
}

// Visits the records of the rows in `ranges` (gap rows have none) with the controls disabled
// and returns to the record that was active. False when `visit` said stop or a record could
// not be read (OnError is told then).
bool TGridModel::WalkRows(const std::vector<std::pair<int, int>>& ranges,
                          const std::function<bool(int row)>& visit) const {
  db::TDataSet& dataSet = *Data();
  FLoading = true;
  const db::TBookmark active = dataSet.GetBookmark();
  dataSet.DisableControls();
  bool complete = true;
  try {
    for (const auto& [first, last] : ranges) {
      if (!complete) break;
      for (dataSet.SetRecNo(first + 1); !dataSet.IsEmpty() && !dataSet.Eof(); dataSet.Next()) {
        const int row = dataSet.RecNo() - 1;
        if (row > last) break;
        if (row >= first && !visit(row)) {
          complete = false;
          break;
        }
      }
    }
    if (active.empty())
      dataSet.First();
    else
      dataSet.GotoBookmark(active);
  } catch (const std::exception& error) {
    complete = false;
    Report(error);
  }
  dataSet.EnableControls();
  FLoading = false;
  return complete;
}

std::vector<TGridModel::TCell> TGridModel::ReadActiveRecord() const {
  std::vector<TCell> cells;
  cells.reserve(FFields.size());
  for (db::TField* field : FFields) cells.push_back(ReadCell(*field));
  return cells;
}

// Walks the block's positions with the controls disabled and returns to the record that was
// active; the data links hear nothing of the walk.
void TGridModel::LoadBlock(TBlock& block) const {
  db::TDataSet& dataSet = *Data();
  const int rows = std::min(kBlockRows, FRowCount - block.First);
  block.Rows.assign(static_cast<size_t>(std::max(rows, 0)), {});
  block.Gaps.assign(block.Rows.size(), true);
  const int firstPosition = block.First + 1;
  const int lastPosition = block.First + rows;
  FLoading = true;
  const db::TBookmark active = dataSet.GetBookmark();
  dataSet.DisableControls();
  try {
    dataSet.SetRecNo(firstPosition);
    while (!dataSet.IsEmpty()) {
      const int position = dataSet.RecNo();
      if (position > lastPosition) break;
      if (position >= firstPosition) {
        const size_t at = static_cast<size_t>(position - firstPosition);
        block.Rows[at] = ReadActiveRecord();
        block.Gaps[at] = false;
      }
      dataSet.Next();
      if (dataSet.Eof()) break;
    }
    if (active.empty())
      dataSet.First();
    else
      dataSet.GotoBookmark(active);
  } catch (const std::exception& error) {
    dataSet.EnableControls();
    FLoading = false;
    Report(error);
    return;
  }
  dataSet.EnableControls();
  FLoading = false;
}

const TGridModel::TBlock* TGridModel::BlockFor(int row) const {
  const int first = row - row % kBlockRows;
  for (auto it = FBlocks.begin(); it != FBlocks.end(); ++it) {
    if (it->First != first) continue;
    FBlocks.splice(FBlocks.begin(), FBlocks, it);
    return &FBlocks.front();
  }
  // Moving through the dataset would post or drop a pending edit: wait for browse state.
  if (FLoading || Data()->State() != db::dsBrowse) return nullptr;
  TBlock block;
  block.First = first;
  LoadBlock(block);
  FBlocks.push_front(std::move(block));
  if (FBlocks.size() > static_cast<size_t>(kMaxBlocks)) FBlocks.pop_back();
  const TBlock& loaded = FBlocks.front();
  for (size_t i = 0; i < loaded.Gaps.size(); ++i) {
    if (!loaded.Gaps[i]) continue;
    const int gapRow = RowOfPosition(first + static_cast<int>(i) + 1);
    emit const_cast<TGridModel*>(this)->GapFound(gapRow);
  }
  return &loaded;
}

bool TGridModel::IsGap(int row) const {
  if (row < 0 || row >= FRowCount || row == FCurrentRow) return false;
  const int position = PositionOfRow(row);
  if (position <= 0) return false;
  const TBlock* block = BlockFor(position - 1);
  if (!block) return false;
  const size_t at = static_cast<size_t>(position - 1 - block->First);
  return at < block->Gaps.size() && block->Gaps[at];
}

QVariant TGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !Active() || index.row() >= FRowCount) return {};
  db::TField* field = FieldOf(index.column());
  if (!field) return {};
  if (role == Qt::TextAlignmentRole) {
    const Qt::Alignment horizontal = field->Alignment() == db::taRightJustify ? Qt::AlignRight
                                     : field->Alignment() == db::taCenter     ? Qt::AlignHCenter
                                                                              : Qt::AlignLeft;
    return QVariant::fromValue(horizontal | Qt::AlignVCenter);
  }
  if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::CheckStateRole) return {};
  if (role == Qt::EditRole && index.row() == FCurrentRow && IsMemo(index.column())) {
    const QString text =
        QString::fromStdString(platform::ToUtf8(CodePageInUse(), field->AsString()));
    return QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  }
  TCell cell;
  if (index.row() == FCurrentRow) {
    cell = ReadCell(*field);
  } else {
    const int position = PositionOfRow(index.row());
    const TBlock* block = position > 0 ? BlockFor(position - 1) : nullptr;
    if (!block) return {};
    const size_t at = static_cast<size_t>(position - 1 - block->First);
    if (at >= block->Rows.size() || block->Gaps[at]) return {};
    cell = block->Rows[at][static_cast<size_t>(index.column())];
  }
  if (field->DataType() == db::ftBoolean) {
    if (role != Qt::CheckStateRole) return {};
    return cell.Check == 1 ? Qt::Checked : Qt::Unchecked;
  }
  return role == Qt::CheckStateRole ? QVariant() : QVariant(cell.Text);
}

QVariant TGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal) {
    db::TField* field = FieldOf(section);
    return field ? QVariant(QString::fromStdString(field->FieldName())) : QVariant();
  }
  if (section == FCurrentRow && Active()) {
    switch (Data()->State()) {
      case db::dsEdit:
        return QStringLiteral("\u270E");  // pencil
      case db::dsInsert:
        return QStringLiteral("*");
      default:
        return QStringLiteral("\u25B6");  // the active record
    }
  }
  return QString::number(section + 1);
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
  Data()->Cancel();
  return true;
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
  try {
    if (dataSet.State() == db::dsInsert && !dataSet.Modified()) return true;
    // A table that cannot be changed gets no new row, and no message for the key either.
    if (!dataSet.CanModify()) return false;
    if (dataSet.State() == db::dsEdit || dataSet.State() == db::dsInsert) dataSet.Post();
    dataSet.Append();
  } catch (const std::exception& error) {
    Report(error);
    return false;
  }
  return true;
}

bool TGridModel::SetCurrentRow(int row) {
  if (!Active() || row < 0 || row >= FRowCount || row == FCurrentRow) return Active();
  const int position = PositionOfRow(row);
  try {
    Data()->SetRecNo(position);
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

// Rereads everything: fields, the number of rows, the active row.
void TGridModel::Rebuild(bool keepBlocks) {
  beginResetModel();
  if (!keepBlocks) FBlocks.clear();
  FFields.clear();
  FRowCount = 0;
  FCurrentRow = -1;
  FInsertRow = -1;
  if (Active()) {
    db::TDataSet& dataSet = *Data();
    for (int32_t i = 0; i < dataSet.FieldCount(); ++i)
      if (dataSet.Fields(i).Visible()) FFields.push_back(&dataSet.Fields(i));
    FRowCount = dataSet.RecordCount();
    if (dataSet.State() == db::dsInsert) {
      const int position = dataSet.RecNo();
      FInsertRow = position > FRowCount ? FRowCount : std::max(position - 1, 0);
      ++FRowCount;
      FCurrentRow = FInsertRow;
    } else if (!dataSet.IsEmpty()) {
      FCurrentRow = RowOfPosition(dataSet.RecNo());
    }
  }
  endResetModel();
  emit CurrentRowChanged(FCurrentRow);
}

void TGridModel::ActiveChanged() {
  Rebuild();
}

void TGridModel::EditingChanged() {
  if (FLoading) return;
  const bool inserting = Data() && Data()->State() == db::dsInsert;
  if (inserting != Inserting()) {
    // Rows are cached by position, which an insert does not change: keep them to show
    // the rows around the new record while it cannot be left.
    Rebuild(inserting);
  } else if (FCurrentRow >= 0) {
    emit headerDataChanged(Qt::Vertical, FCurrentRow, FCurrentRow);
  }
}

void TGridModel::DataSetChanged() {
  if (FLoading) return;
  db::TDataSet& dataSet = *Data();
  const int count = dataSet.RecordCount() + (Inserting() ? 1 : 0);
  const bool inserting = dataSet.State() == db::dsInsert;
  if (count != FRowCount || inserting != Inserting()) return Rebuild();
  // While a record is being changed the other rows cannot be reread; the active one is read
  // from the fields.
  if (dataSet.State() == db::dsBrowse) FBlocks.clear();
  const int previous = FCurrentRow;
  FCurrentRow = inserting ? FInsertRow : dataSet.IsEmpty() ? -1 : RowOfPosition(dataSet.RecNo());
  if (FRowCount > 0) emit dataChanged(index(0, 0), index(FRowCount - 1, columnCount() - 1));
  emit headerDataChanged(Qt::Vertical, 0, std::max(FRowCount - 1, 0));
  if (previous != FCurrentRow) emit CurrentRowChanged(FCurrentRow);
}

void TGridModel::DataSetScrolled(int32_t) {
  if (FLoading) return;
  db::TDataSet& dataSet = *Data();
  const int previous = FCurrentRow;
  FCurrentRow = dataSet.IsEmpty() ? -1 : RowOfPosition(dataSet.RecNo());
  if (previous == FCurrentRow) return;
  for (int row : {previous, FCurrentRow}) {
    if (row < 0) continue;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    emit headerDataChanged(Qt::Vertical, row, row);
  }
  emit CurrentRowChanged(FCurrentRow);
}

void TGridModel::RecordChanged(db::TField*) {
  if (FLoading || FCurrentRow < 0) return;
  // The active row is read from the fields; the cached copy of it is stale now.
  const int position = PositionOfRow(FCurrentRow);
  if (position > 0) {
    std::erase_if(FBlocks, [&](const TBlock& block) {
      return position - 1 >= block.First && position - 1 < block.First + kBlockRows;
    });
  }
  emit dataChanged(index(FCurrentRow, 0), index(FCurrentRow, columnCount() - 1));
  emit headerDataChanged(Qt::Vertical, FCurrentRow, FCurrentRow);
}

}  // namespace app
