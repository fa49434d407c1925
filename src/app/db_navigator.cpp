/*
 * Builds the ten tool buttons from a table of object name, glyph and hint, lays them out across
 * the widget's width, and turns each click into the matching dataset operation. A button's index
 * in kButtons doubles as its TNavigateBtn value, so the table, the enum and the enabled list in
 * UpdateButtons must stay in the same order. Enabled states are worked out again after every click
 * and whenever the data link reports a change of activity, data or editing state. A failed
 * operation's message goes through EngineText to OnError; an EAbort is dropped without a word.
 */
#include "app/db_navigator.h"

#include <exception>

#include "app/engine_messages.h"
#include "platform/exceptions.h"

namespace app {
namespace {

// One button's object name, its text glyph and its hint, which is left untranslated here and
// handed to tr() in the constructor.
struct TButtonText {
  const char* Name;
  const char* Glyph;
  const char* Hint;
};

// The hints are translated where they are shown.
constexpr TButtonText kButtons[] = {
    {"First", "|\u25C0", QT_TRANSLATE_NOOP("app::TDBNavigator", "Erster Datensatz")},
    {"Prior", "\u25C0", QT_TRANSLATE_NOOP("app::TDBNavigator", "Vorheriger Datensatz")},
    {"Next", "\u25B6", QT_TRANSLATE_NOOP("app::TDBNavigator", "Nächster Datensatz")},
    {"Last", "\u25B6|", QT_TRANSLATE_NOOP("app::TDBNavigator", "Letzter Datensatz")},
    {"Insert", "+", QT_TRANSLATE_NOOP("app::TDBNavigator", "Datensatz einfügen")},
    {"Delete", "\u2212", QT_TRANSLATE_NOOP("app::TDBNavigator", "Datensatz löschen")},
    {"Edit", "\u25B2", QT_TRANSLATE_NOOP("app::TDBNavigator", "Datensatz bearbeiten")},
    {"Post", "\u2714", QT_TRANSLATE_NOOP("app::TDBNavigator", "Änderung speichern")},
    {"Cancel", "\u2716", QT_TRANSLATE_NOOP("app::TDBNavigator", "Änderung verwerfen")},
    {"Refresh", "\u21BB", QT_TRANSLATE_NOOP("app::TDBNavigator", "Daten aktualisieren")},
};

}  // namespace

TDBNavigator::TDBNavigator(QWidget* parent) : QWidget(parent) {
  // Must equal the entries in kButtons and the size of FButtons; the loop index becomes the
  // TNavigateBtn the button runs.
  constexpr int kButtonCount = 10;
  for (int i = 0; i < kButtonCount; ++i) {
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(kButtons[i].Name));
    button->setText(QString::fromUtf8(kButtons[i].Glyph));
    button->setToolTip(tr(kButtons[i].Hint));
    button->setAutoRaise(true);  // flat
    button->setFocusPolicy(Qt::NoFocus);
    // i is captured by value, so each button keeps its own index; clicks take the same path as
    // callers of BtnClick.
    connect(button, &QToolButton::clicked, this,
            [this, i] { BtnClick(static_cast<TNavigateBtn>(i)); });
    FButtons[static_cast<size_t>(i)] = button;
  }
  // With no source set yet the dataset is null, so the move, insert, delete, edit and refresh
  // buttons start disabled.
  UpdateButtons();
}

TDBNavigator::~TDBNavigator() {
  // Detaches from the borrowed source while the widget is still whole, since the link's overrides
  // call UpdateButtons, which touches the buttons.
  SetDataSource(nullptr);
}

void TDBNavigator::resizeEvent(QResizeEvent*) {
  // The buttons share the width evenly, as the platform's navigator lays them out.
  const int count = static_cast<int>(FButtons.size());
  for (int i = 0; i < count; ++i) {
    // Each edge is rounded down and each width is taken as the gap to the next edge, so the widths
    // differ by at most a pixel and the last button ends exactly at width(). With width 105:
    // button 0 spans 0 to 10, and button 1 spans 10 to 21.
    const int left = width() * i / count;
    FButtons[static_cast<size_t>(i)]->setGeometry(left, 0, width() * (i + 1) / count - left,
                                                  height());
  }
}

void TDBNavigator::SetSource(db::TDataSource* source) {
  SetDataSource(source);
  UpdateButtons();
}

void TDBNavigator::UpdateButtons() {
  // An inactive source counts as no dataset, so every state below takes its "nothing there" value.
  db::TDataSet* dataSet = Active() ? DataSet() : nullptr;
  const bool editing = Editing();
  const bool canModify = dataSet && dataSet->CanModify();
  const bool bof = !dataSet || dataSet->Bof();
  const bool eof = !dataSet || dataSet->Eof();
  const bool empty = !dataSet || dataSet->IsEmpty();
  // In button order. First and Prior need a position past the beginning, and Next and Last one
  // before the end. Delete needs a record, Edit is off while editing, and Post and Cancel are on
  // only while editing. Refresh needs a dataset that is not being edited.
  const bool enabled[] = {
      !bof,
      !bof,
      !eof,
      !eof,
      canModify,
      canModify && !empty,
      canModify && !editing,
      editing,
      editing,
      dataSet != nullptr && !editing,
  };
  for (size_t i = 0; i < FButtons.size(); ++i) FButtons[i]->setEnabled(enabled[i]);
}

void TDBNavigator::BtnClick(TNavigateBtn which) {
  db::TDataSet* dataSet = Active() ? DataSet() : nullptr;
  // With no active dataset a click does nothing, and the buttons are left as they were.
  if (!dataSet) return;
  try {
    switch (which) {
      case nbFirst:
        dataSet->First();
        break;
      case nbPrior:
        dataSet->Prior();
        break;
      case nbNext:
        dataSet->Next();
        break;
      case nbLast:
        dataSet->Last();
        break;
      case nbInsert:
        dataSet->Insert();
        break;
      case nbDelete:
        // With no ConfirmDelete handler the record is deleted at once; otherwise only a true
        // answer deletes it.
        if (!ConfirmDelete || ConfirmDelete(tr("Datensatz löschen?"))) dataSet->Delete();
        break;
      case nbEdit:
        dataSet->Edit();
        break;
      case nbPost:
        dataSet->Post();
        break;
      case nbCancel:
        dataSet->Cancel();
        break;
      case nbRefresh:
        dataSet->Refresh();
        break;
    }
  } catch (const platform::EAbort&) {
    // A declined operation ends silently.
  } catch (const std::exception& error) {
    // With no OnError handler the failure goes unseen.
    if (OnError) OnError(EngineText(error));
  }
  // Runs after success and after both kinds of failure, so the buttons show whatever state the
  // dataset ended in.
  UpdateButtons();
}

}  // namespace app
