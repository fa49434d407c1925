#include "app/memo_delegate.h"

#include <QPlainTextEdit>

#include "app/grid_model.h"

namespace app {
namespace {

bool IsMemoCell(const QModelIndex& index) {
  const auto* model = qobject_cast<const TGridModel*>(index.model());
  return model && model->IsMemo(index.column());
}

}  // namespace

QWidget* TMemoDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
  if (!IsMemoCell(index)) return QStyledItemDelegate::createEditor(parent, option, index);
  auto* editor = new QPlainTextEdit(parent);
  editor->setObjectName(QStringLiteral("MemoEditor"));
  editor->setTabChangesFocus(true);
  return editor;
}

void TMemoDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* memo = qobject_cast<QPlainTextEdit*>(editor);
  if (!memo) return QStyledItemDelegate::setEditorData(editor, index);
  memo->setPlainText(index.data(Qt::EditRole).toString());
  // A key that opened the editor adds to the memo rather than to its first line.
  memo->moveCursor(QTextCursor::End);
}

void TMemoDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                 const QModelIndex& index) const {
  auto* memo = qobject_cast<QPlainTextEdit*>(editor);
  if (!memo) return QStyledItemDelegate::setModelData(editor, model, index);
  // An editor left unchanged does not start an edit of the record.
  if (memo->document()->isModified()) model->setData(index, memo->toPlainText(), Qt::EditRole);
}

void TMemoDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
  if (!qobject_cast<QPlainTextEdit*>(editor))
    return QStyledItemDelegate::updateEditorGeometry(editor, option, index);
  QRect area = option.rect;
  area.setWidth(std::max(area.width(), 240));
  area.setHeight(std::max(area.height(), editor->fontMetrics().lineSpacing() * kEditorLines + 8));
  // Kept inside the grid: opened upwards on rows near its bottom.
  const QRect visible = editor->parentWidget()->rect();
  if (area.bottom() > visible.bottom()) area.moveBottom(visible.bottom());
  if (area.top() < visible.top()) area.moveTop(visible.top());
  editor->setGeometry(area);
}

}  // namespace app
