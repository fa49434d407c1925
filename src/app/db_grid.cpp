#include "app/db_grid.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

#include "app/memo_delegate.h"

namespace app {
namespace {

// Characters a column is made wide enough for at most, and for a memo column.
constexpr int kMaxColumnChars = 40;
constexpr int kMemoColumnChars = 30;
// Room beside a cell's text (margins, grid line) and beside a header's (sort mark).
constexpr int kCellPadding = 12;
constexpr int kHeaderPadding = 18;
// One notch of a mouse wheel.
constexpr int kWheelNotch = 120;

// The characters a field's values take when shown.
int FieldChars(db::TDataSet* dataSet, const db::TField& field) {
  const db::TFieldDef* def = dataSet ? dataSet->FieldDefs().Find(field.FieldName()) : nullptr;
  const int defined = def ? def->Size : 0;
  switch (field.DataType()) {
    case db::ftString:
      return std::max<int>(field.Size(), 1);
    case db::ftMemo:
    case db::ftBlob:
    case db::ftDBaseOle:
      return kMemoColumnChars;
    case db::ftBoolean:
      return 1;
    case db::ftDate:
      return 10;
    case db::ftDateTime:
      return 19;
    case db::ftSmallint:
      return 6;
    case db::ftInteger:
    case db::ftAutoInc:
      return defined > 0 ? defined : 11;
    case db::ftLargeint:
      return defined > 0 ? defined : 20;
    default:
      return defined > 0 ? defined + 1 : 15;
  }
}

}  // namespace

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent) {
  setObjectName(QStringLiteral("DBGrid1"));
  setSelectionBehavior(QAbstractItemView::SelectItems);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  setItemDelegate(new TMemoDelegate(this));
  verticalScrollBar()->installEventFilter(this);
  connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, [this] {
    if (FModel) FModel->MoveToPosition(verticalScrollBar()->value() + 1);
    SyncScrollBar();
  });
}

void TDBGrid::SetGridModel(TGridModel* model) {
  FModel = model;
  setModel(model);
  connect(model, &TGridModel::CurrentRowChanged, this, &TDBGrid::FollowDataSet);
  connect(model, &TGridModel::WindowMoved, this, &TDBGrid::SyncScrollBar);
  connect(model, &QAbstractItemModel::modelReset, this, [this] {
    if (FModel->columnCount() != FFittedColumns) FitColumnsToFields();
    FollowDataSet(FModel->CurrentRow());
    SyncScrollBar();
  });
}

void TDBGrid::FitColumnsToFields() {
  if (!FModel) return;
  FFittedColumns = FModel->columnCount();
  const QFontMetrics cells(font());
  const QFontMetrics titles(horizontalHeader()->font());
  const int charWidth = std::max(cells.averageCharWidth(), cells.horizontalAdvance(u'0'));
  for (int column = 0; column < FModel->columnCount(); ++column) {
    const db::TField* field = FModel->FieldOf(column);
    if (!field) continue;
    const int chars = std::min(FieldChars(FModel->ShownDataSet(), *field), kMaxColumnChars);
    const int title = titles.horizontalAdvance(QString::fromStdString(field->FieldName()));
    setColumnWidth(column, std::max(chars * charWidth + kCellPadding, title + kHeaderPadding));
  }
}

int TDBGrid::RowsThatFit() const {
  const int rowHeight = std::max(verticalHeader()->defaultSectionSize(), 1);
  return std::max(viewport()->height() / rowHeight, 1);
}

void TDBGrid::updateGeometries() {
  QTableView::updateGeometries();
  if (FFitting || !FModel) return;
  FFitting = true;
  // Only whole rows: a row half shown would make the view scroll to show the current one.
  FModel->SetWindowRows(RowsThatFit());
  FFitting = false;
  SyncScrollBar();
}

void TDBGrid::SyncScrollBar() {
  if (!FModel) return;
  QScrollBar* bar = verticalScrollBar();
  const QSignalBlocker block(bar);
  const int count = FModel->PositionCount();
  if (FModel->HoldsAll() || count <= 1) {
    bar->setRange(0, 0);
    return;
  }
  bar->setRange(0, count - 1);
  bar->setPageStep(std::max(FModel->WindowRows(), 1));
  bar->setSingleStep(1);
  // The thumb stays where the user holds it.
  if (!bar->isSliderDown() && FModel->Position() > 0)
    bar->setValue(std::clamp(FModel->Position() - 1, 0, count - 1));
}

// The rows never scroll inside the view: the dataset's window moves instead.
void TDBGrid::scrollContentsBy(int dx, int) {
  QTableView::scrollContentsBy(dx, 0);
}

void TDBGrid::verticalScrollbarValueChanged(int) {}

void TDBGrid::scrollTo(const QModelIndex& index, ScrollHint hint) {
  // Columns scroll as usual; the bar's value is the dataset's position, not a row offset.
  QScrollBar* bar = verticalScrollBar();
  const int value = bar->value();
  {
    const QSignalBlocker block(bar);
    QTableView::scrollTo(index, hint);
    bar->setValue(value);
  }
}

void TDBGrid::verticalScrollbarAction(int action) {
  if (!FModel) return;
  QScrollBar* bar = verticalScrollBar();
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
      FModel->MoveBy(1);
      break;
    case QAbstractSlider::SliderSingleStepSub:
      FModel->MoveBy(-1);
      break;
    case QAbstractSlider::SliderPageStepAdd:
      FModel->MoveBy(FModel->WindowRows());
      break;
    case QAbstractSlider::SliderPageStepSub:
      FModel->MoveBy(-FModel->WindowRows());
      break;
    case QAbstractSlider::SliderToMinimum:
      FModel->First();
      break;
    case QAbstractSlider::SliderToMaximum:
      FModel->Last();
      break;
    case QAbstractSlider::SliderMove:
      // A drag shows its records when the thumb is released.
      if (bar->isSliderDown()) return;
      FModel->MoveToPosition(bar->sliderPosition() + 1);
      break;
    default:
      return;
  }
  SyncScrollBar();
  // The slider takes this position once the action is over.
  bar->setSliderPosition(bar->value());
}

bool TDBGrid::eventFilter(QObject* watched, QEvent* event) {
  // The wheel over the scroll bar moves by records, as over the rows.
  if (watched == verticalScrollBar() && event->type() == QEvent::Wheel) {
    wheelEvent(static_cast<QWheelEvent*>(event));
    return true;
  }
  return QTableView::eventFilter(watched, event);
}

void TDBGrid::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  if (!FModel || delta == 0 || (event->modifiers() & Qt::ShiftModifier)) {
    QTableView::wheelEvent(event);
    return;
  }
  const int lines = std::max(QApplication::wheelScrollLines(), 1);
  const int records = -delta * lines / kWheelNotch;
  if (records != 0) FModel->MoveBy(records);
  event->accept();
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

// As data-aware grids do: Down below the last record appends one; a record just appended and
// not yet changed stays.
void TDBGrid::DownKey() {
  db::TDataSet* dataSet = FModel->ShownDataSet();
  const bool fresh =
      dataSet && dataSet->Active() && dataSet->State() == db::dsInsert && !dataSet->Modified();
  if (fresh && FModel->CurrentRow() == FModel->rowCount() - 1) return;
  int moved = 0;
  if (!FModel->MoveBy(1, &moved)) return;
  if (moved == 0 && dataSet && dataSet->Active() && (dataSet->Eof() || dataSet->IsEmpty()))
    FModel->AppendRow();
}

void TDBGrid::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    // A refused copy has been reported and leaves the clipboard as it was.
    if (const QString text = SelectionText(); !text.isEmpty())
      QApplication::clipboard()->setText(text);
    return;
  }
  if (!FModel) return QTableView::keyPressEvent(event);
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  // Esc in an open cell editor closes the editor; with none open it takes back what was
  // committed to the record, before it is posted.
  if (event->key() == Qt::Key_Escape && modifiers == Qt::NoModifier &&
      state() != QAbstractItemView::EditingState) {
    FModel->CancelPending();
    return;
  }
  if (modifiers == Qt::NoModifier) {
    switch (event->key()) {
      case Qt::Key_Up:
        FModel->MoveBy(-1);
        return;
      case Qt::Key_Down:
        DownKey();
        return;
      case Qt::Key_PageUp:
        FModel->MoveBy(-FModel->WindowRows());
        return;
      case Qt::Key_PageDown:
        FModel->MoveBy(FModel->WindowRows());
        return;
      default:
        break;
    }
  }
  if (modifiers == Qt::ControlModifier) {
    if (event->key() == Qt::Key_Home) {
      FModel->First();
      return;
    }
    if (event->key() == Qt::Key_End) {
      FModel->Last();
      return;
    }
  }
  QTableView::keyPressEvent(event);
}

}  // namespace app
