// The grid's cell editors: memo cells get a multi-line editor taller than the row (Enter
// starts a new line; leaving the cell or Tab stores the text, Escape drops it); every other
// cell the usual one-line editor.
#pragma once

#include <QStyledItemDelegate>

namespace app {

class TMemoDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;

  static constexpr int kEditorLines = 6;
};

}  // namespace app
