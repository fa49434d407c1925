// DBGrid1: the table view over the grid model, a window onto the dataset. The view shows as
// many rows as fit and tells the model so; Qt only ever knows those rows. The vertical scroll
// bar stands for the dataset's position (RecNo of RecordCount, an estimate in index order):
// dragging the thumb moves nothing until it is released, then the records at that position
// are shown; its arrows and trough, the wheel, Up/Down, Page Up/Down and Ctrl+Home/Ctrl+End
// move the dataset by records as the navigator does. It keeps the view's current row and the
// dataset's active record together, commits a cell editor on request and copies the selected
// cells (Ctrl+C) as tab-separated text headed by the field names. Down on the last record
// appends one; Esc with no cell editor open cancels the record's pending change; memo cells
// open a multi-line editor (TMemoDelegate). Columns start as wide as their field's values
// need (at most about 40 characters, memos about 30); a double click on a column's border
// fits it to the rows shown.
#pragma once

#include <QPointer>
#include <QTableView>

#include "app/grid_model.h"

namespace app {

class TDBGrid : public QTableView {
  Q_OBJECT

 public:
  explicit TDBGrid(QWidget* parent = nullptr);

  void SetGridModel(TGridModel* model);
  TGridModel* GridModel() const { return FModel; }
  // Hands an open cell editor's text to the model and closes the editor.
  void CommitEdit();
  // The selected cells as tab-separated text (TGridModel::CopyText); empty when nothing is
  // selected or the copy was refused and reported.
  QString SelectionText() const;
  // Rows of records that fit in the viewport now.
  int RowsThatFit() const;
  // Every column as wide as its field needs (see the class comment).
  void FitColumnsToFields();

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void updateGeometries() override;
  void scrollContentsBy(int dx, int dy) override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  void verticalScrollbarAction(int action) override;
  void verticalScrollbarValueChanged(int value) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FollowDataSet(int row);
  // The scroll bar shows the dataset's position and count.
  void SyncScrollBar();
  void DownKey();

  // Null once the model is gone: the window lets the model go before the grid, and the grid
  // still lays itself out while it is taken down.
  QPointer<TGridModel> FModel;
  bool FFollowing = false;
  bool FFitting = false;
  int FFittedColumns = -1;
};

}  // namespace app
