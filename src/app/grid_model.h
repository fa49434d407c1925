// The grid's model: one dataset seen through a data link as a Qt table. Row r is the record at
// position r + 1 of the dataset's order (RecNo), so a table of millions of records opens at
// once; row texts are read block by block when the view asks for them and only a bounded
// number of blocks is kept. A position that holds no visible record (a deleted record while
// deleted ones are hidden, a record the filter refuses) is a gap row: IsGap() says so and
// GapFound() is raised when one turns up, so the view can hide it. While a record is being
// inserted it has a row of its own just before the row of the record it was inserted at.
// Edits, inserts and deletes go through the dataset; a failure is passed to OnError and the
// edit stays. Memo cells show their first line with text, followed by " \u23CE" when more of
// the memo is not shown; binary memos (the blob kinds, memos holding control bytes) show
// "(binär, N Bytes)". Memos are edited whole (EditRole gives the whole text of the active
// record's memo, line ends as "\n"; it is stored with CR LF). Borrows the data source; holds no
// table logic of its own.
#pragma once

#include <QAbstractTableModel>
#include <QItemSelection>
#include <QString>

#include <cstdint>
#include <functional>
#include <list>
#include <utility>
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

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  // The row of the dataset's active record; -1 when there is none.
  int CurrentRow() const;
  // Makes the record of `row` the active one (the dataset posts a pending edit of another
  // row first). False, with OnError told, when that failed.
  bool SetCurrentRow(int row);
  bool IsGap(int row) const;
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
  // The cells of `selection` as tab-separated text, as Ctrl+C copies them: a line of the
  // field names of the selected columns, then one line per selected record (gap rows have
  // none), each ended by "\n". Cells of the row not selected stay empty; logicals give
  // True/False, memos their whole text (line ends "\n"), binary memos their size; a value
  // holding a tab, a line end or a quote is put in quotes with its quotes doubled. The records
  // are read afresh through the dataset, without cutting. False, with OnError told and `text`
  // empty, when the selection has more than MaxCopyCells cells or its text more than
  // MaxCopyChars characters, or when it reaches beyond a record being changed.
  bool CopyText(const QItemSelection& selection, QString& text) const;
  static constexpr int64_t kMaxCopyCells = 1'000'000;
  static constexpr int64_t kMaxCopyChars = 32 * 1024 * 1024;
  int64_t MaxCopyCells = kMaxCopyCells;
  int64_t MaxCopyChars = kMaxCopyChars;

  // Blocks kept, for the tests of the bounded window.
  int CachedBlocks() const { return static_cast<int>(FBlocks.size()); }

  static constexpr int kBlockRows = 64;
  static constexpr int kMaxBlocks = 32;

  // Told about every failure of an edit, a post or a move, with the engine's message.
  std::function<void(const QString& message)> OnError;

 signals:
  // The active record moved to another row.
  void CurrentRowChanged(int row);
  void GapFound(int row);

 private:
  struct TCell {
    QString Text;
    int8_t Check = -1;  // logical fields: 0 or 1; -1 for null or other kinds
  };
  struct TBlock {
    int First = 0;  // the block's first row
    std::vector<std::vector<TCell>> Rows;
    std::vector<bool> Gaps;
  };

  // db::TDataLink
  void ActiveChanged() override;
  void DataSetChanged() override;
  void DataSetScrolled(int32_t distance) override;
  void EditingChanged() override;
  void RecordChanged(db::TField* field) override;

  db::TDataSet* Data() const { return DataSet(); }
  bool Inserting() const;
  // The dataset position (RecNo) a row stands for; 0 for the row being inserted.
  int PositionOfRow(int row) const;
  int RowOfPosition(int position) const;
  std::vector<TCell> ReadActiveRecord() const;
  TCell ReadCell(db::TField& field) const;
  // The active record's value of `field` as CopyText gives it, before quoting; cells show it
  // too, memos by their first line.
  QString CopyTextOf(db::TField& field) const;
  bool WalkRows(const std::vector<std::pair<int, int>>& ranges,
                const std::function<bool(int row)>& visit) const;
  // The code page of the texts the dataset gives.
  int CodePageInUse() const;
  const TBlock* BlockFor(int row) const;
  void LoadBlock(TBlock& block) const;
  void Rebuild(bool keepBlocks = false);
  void Report(const std::exception& error) const;
  void ReportText(const QString& message) const;

  std::vector<db::TField*> FFields;
  int FCodePage = 0;
  bool FMemosUnavailable = false;
  int FRowCount = 0;
  int FInsertRow = -1;
  int FCurrentRow = -1;
  mutable std::list<TBlock> FBlocks;  // most recently used first
  mutable bool FLoading = false;
};

}  // namespace app
