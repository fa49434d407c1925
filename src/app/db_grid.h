// DBGrid1: the table view over the grid model. It keeps the view's current row and the
// dataset's active record together, hides gap rows, commits a cell editor on request and
// copies the selected cells (Ctrl+C) as tab-separated text headed by the field names. Down on
// the last row appends a record; Esc with no cell editor open cancels the record's pending
// change; memo cells open a multi-line editor (TMemoDelegate).
#pragma once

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

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void FollowDataSet(int row);
  // No visible row below the current one (or no rows at all).
  bool AtLastRow();

  TGridModel* FModel = nullptr;
  bool FFollowing = false;
};

}  // namespace app
