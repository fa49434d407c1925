#include "app/db_grid.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>

#include <algorithm>

#include "app/memo_delegate.h"

namespace app {

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent) {
  setObjectName(QStringLiteral("DBGrid1"));
  setSelectionBehavior(QAbstractItemView::SelectItems);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  setItemDelegate(new TMemoDelegate(this));
}

void TDBGrid::SetGridModel(TGridModel* model) {
  FModel = model;
  setModel(model);
  connect(model, &TGridModel::CurrentRowChanged, this, &TDBGrid::FollowDataSet);
  connect(model, &TGridModel::GapFound, this, [this](int row) { setRowHidden(row, true); });
  connect(model, &QAbstractItemModel::modelReset, this,
          [this] { FollowDataSet(FModel->CurrentRow()); });
}

void TDBGrid::FollowDataSet(int row) {
  if (FFollowing || row < 0 || row >= model()->rowCount()) return;
  FFollowing = true;
  const int column = std::max(currentIndex().column(), 0);
  setCurrentIndex(model()->index(row, column));
  scrollTo(currentIndex());
  FFollowing = false;
}

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  if (FFollowing || !FModel || !current.isValid() || current.row() == previous.row()) return;
  // Leaving a row posts its pending change; when that fails the record stays current.
  if (!FModel->SetCurrentRow(current.row())) FollowDataSet(FModel->CurrentRow());
}

void TDBGrid::CommitEdit() {
  if (state() != QAbstractItemView::EditingState) return;
  // The open cell editor is the viewport's child, whether or not it has the focus.
  for (QWidget* editor : viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!editor->isVisible()) continue;
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    return;
  }
}

QString TDBGrid::SelectionText() const {
  QString text;
  if (!FModel || !FModel->CopyText(selectionModel()->selection(), text)) return {};
  return text;
}

bool TDBGrid::AtLastRow() {
  if (model()->rowCount() == 0) return true;
  const QModelIndex current = currentIndex();
  if (!current.isValid()) return false;
  const QModelIndex below = moveCursor(QAbstractItemView::MoveDown, Qt::NoModifier);
  return !below.isValid() || below.row() <= current.row();
}

void TDBGrid::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    // A refused copy has been reported and leaves the clipboard as it was.
    if (const QString text = SelectionText(); !text.isEmpty())
      QApplication::clipboard()->setText(text);
    return;
  }
  // Esc in an open cell editor closes the editor; with none open it takes back what was
  // committed to the record, before it is posted.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && FModel &&
      state() != QAbstractItemView::EditingState) {
    FModel->CancelPending();
    return;
  }
  if (event->key() == Qt::Key_Down && event->modifiers() == Qt::NoModifier && FModel &&
      AtLastRow()) {
    // As data-aware grids do: Down below the last record appends one.
    FModel->AppendRow();
    return;
  }
  QTableView::keyPressEvent(event);
}

}  // namespace app
