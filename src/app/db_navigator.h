// DBNavigator1: the record navigator, ten flat buttons (first, prior, next, last, insert,
// delete, edit, post, cancel, refresh) that run the dataset's operations and are enabled as
// the dataset's state allows. Follows the dataset through a data link; borrows the source.
// Deleting asks ConfirmDelete first; failures go to OnError with the engine's message.
#pragma once

#include <QToolButton>
#include <QWidget>

#include <array>
#include <functional>

#include "dataset/db_datasource.h"

namespace app {

enum TNavigateBtn {
  nbFirst,
  nbPrior,
  nbNext,
  nbLast,
  nbInsert,
  nbDelete,
  nbEdit,
  nbPost,
  nbCancel,
  nbRefresh
};

class TDBNavigator : public QWidget, private db::TDataLink {
  Q_OBJECT

 public:
  explicit TDBNavigator(QWidget* parent = nullptr);
  ~TDBNavigator() override;

  void SetSource(db::TDataSource* source);
  QToolButton* Button(TNavigateBtn which) const { return FButtons[which]; }
  // Runs a button's operation as a click does.
  void BtnClick(TNavigateBtn which);

  std::function<bool(const QString& question)> ConfirmDelete;
  std::function<void(const QString& message)> OnError;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ActiveChanged() override { UpdateButtons(); }
  void DataSetChanged() override { UpdateButtons(); }
  void EditingChanged() override { UpdateButtons(); }
  void UpdateButtons();

  std::array<QToolButton*, 10> FButtons{};
};

}  // namespace app
