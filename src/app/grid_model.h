// The grid's model: a window onto the dataset, never one Qt row per record. Its rows are the
// records of the dataset's own window of record buffers, which a data link sizes to the rows
// the view can show (SetWindowRows): row r is the r-th record of that window, in the
// dataset's order, with the filter applied and deleted records skipped unless the dataset
// shows them. Nothing here grows with the table: the model keeps the texts of the window's
// rows only, read again whenever the window moves. Moving is the dataset's: MoveBy, First,
// Last, MoveToPosition (the dataset's position, 1-based; exact in physical order, an index's
// estimate in index order). While a record is being edited or inserted the other rows keep
// the texts they showed, the new record stands where it was inserted. The vertical header
// gives each row's physical record number, marked when the record is deleted (deleted rows
// are greyed too). Edits, inserts and deletes go through the dataset; a failure is passed to
// OnError and the edit stays. Memo cells show their first line with text, followed by
// " \u23CE" when more of the memo is not shown; binary memos (the blob kinds, memos holding
// control bytes) show "(binär, N Bytes)". Memos are edited whole (EditRole gives the whole
// text of the active record's memo, line ends as "\n"; it is stored with CR LF). Borrows the
// data source; holds no table logic of its own.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QItemSelection>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include "dataset/db_datasource.h"

namespace app {

class TGridModel : public QAbstractTableModel, private db::TDataLink {
  Q_OBJECT

 public:
  explicit TGridModel(db::TDataSource& source, QObject* parent = nullptr);
  ~TGridModel() override;

  // The code page the dataset's field texts are in; 0 for the ANSI code page of the settings.
  void SetTextCodePage(int codePage);
  // The table was opened without its missing memo file: its memo cells (the read-only blob
  // fields) say so instead of looking empty.
  void SetMemosUnavailable(bool unavailable) { FMemosUnavailable = unavailable; }
  int TextCodePage() const { return FCodePage; }

  // The rows the view shows (at least 1): the dataset keeps that many records around the
  // active one.
  void SetWindowRows(int rows);
  int WindowRows() const { return BufferCount(); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  // The row of the dataset's active record; -1 when there is none.
  int CurrentRow() const { return FCurrentRow; }
  // Makes the record of `row` the active one (the dataset posts a pending edit first). False,
  // with OnError told, when that failed.
  bool SetCurrentRow(int row);
  // The physical record number shown in `row`'s header; 0 for a new record or no row.
  int32_t RecordNumberOf(int row) const;
  bool IsDeletedRow(int row) const;

  // ---- moving, as the navigator and the keys do; false, with OnError told, on a failure ----
  // Records moved (negative: backwards) through `moved` when given.
  bool MoveBy(int distance, int* moved = nullptr);
  bool First();
  bool Last();
  // The dataset's position of the active record (1-based; 0 when there is none, or while a
  // record is being inserted) and the number of positions (an estimate in index order).
  int Position() const { return FPosition; }
  int PositionCount() const { return FPositionCount; }
  // Makes the record at `position` (clamped to the positions) the active one.
  bool MoveToPosition(int position);
  // Both ends of the dataset's order lie in the window: the rows are all its records.
  bool HoldsAll() const { return FHoldsAll; }

  // Appends a record at the end, as Down on a grid's last row does: a pending change is
  // posted first; a record just inserted and not yet changed stays the one being inserted.
  // False, with OnError told, when posting or appending failed; false and nothing told when
  // the dataset cannot be changed.
  bool AppendRow();
  // Discards the active record's pending change (an edit or an insert), as Esc does once no
  // cell editor is open; false when there was none.
  bool CancelPending();
  // True for memo columns: their cells are edited whole, with several lines.
  bool IsMemo(int column) const;
  // The field shown in `column`.
  db::TField* FieldOf(int column) const;
  // The dataset shown; nullptr without one.
  db::TDataSet* ShownDataSet() const { return DataSet(); }
  // The cells of `selection` (rows of the window) as tab-separated text, as Ctrl+C copies
  // them: a line of the field names of the selected columns, then one line per selected row,
  // each ended by "\n". Cells of the row not selected stay empty; logicals give True/False,
  // memos their whole text (line ends "\n"), binary memos their size; a value holding a tab,
  // a line end or a quote is put in quotes with its quotes doubled. False, with OnError told
  // and `text` empty, when the selection has more than MaxCopyCells cells or its text more
  // than MaxCopyChars characters, or when it reaches beyond a record being changed.
  bool CopyText(const QItemSelection& selection, QString& text) const;
  static constexpr int64_t kMaxCopyCells = 1'000'000;
  static constexpr int64_t kMaxCopyChars = 32 * 1024 * 1024;
  int64_t MaxCopyCells = kMaxCopyCells;
  int64_t MaxCopyChars = kMaxCopyChars;

  // Told about every failure of an edit, a post or a move, with the engine's message.
  std::function<void(const QString& message)> OnError;

 signals:
  // The active record moved to another row.
  void CurrentRowChanged(int row);
  // The window shows other records, or the position or count changed.
  void WindowMoved();

 private:
  struct TCell {
    QString Text;
    int8_t Check = -1;  // logical fields: 0 or 1; -1 for null or other kinds
  };
  struct TRow {
    int32_t RecNo = 0;  // physical record number; 0 for a new record
    bool Deleted = false;
    std::vector<TCell> Cells;
  };

  // db::TDataLink
  void ActiveChanged() override;
  void DataSetChanged() override;
  void DataSetScrolled(int32_t distance) override;
  void EditingChanged() override;
  void RecordChanged(db::TField* field) override;

  db::TDataSet* Data() const { return DataSet(); }
  TRow ReadActiveRow(const std::vector<TRow>& previous, bool otherRow) const;
  TCell ReadCell(db::TField& field) const;
  // The active record's value of `field` as CopyText gives it, before quoting; cells show it
  // too, memos by their first line.
  QString CopyTextOf(db::TField& field) const;
  // Visits the window's rows with each made the active record in turn; the active record is
  // the same afterwards.
  void ForEachRow(const std::function<void(int row)>& visit) const;
  // The code page of the texts the dataset gives.
  int CodePageInUse() const;
  // Reads the window's rows, the position and the count again and tells the view.
  void ReadWindow(bool resetFields = false);
  bool Run(const std::function<void()>& step);
  void Report(const std::exception& error) const;
  void ReportText(const QString& message) const;

  std::vector<db::TField*> FFields;
  std::vector<TRow> FRows;
  int FCodePage = 0;
  bool FMemosUnavailable = false;
  int FCurrentRow = -1;
  int FPosition = 0;
  int FPositionCount = 0;
  bool FHoldsAll = false;
  bool FReading = false;
};

}  // namespace app
