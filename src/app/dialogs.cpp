/*
 * Qt side of TDialogs, together with the setup of the window's open and save file dialogs. Each
 * method wraps one modal Qt call and turns its outcome into the plain value the interface
 * promises: a path or an empty string, a bool, or a TPostFailure. The two setup functions only
 * configure a dialog and never show it; showing it is left to TDialogs::Execute.
 */
#include "app/dialogs.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace app {

void SetUpOpenDialog(QFileDialog& dialog) {
  dialog.setObjectName(QStringLiteral("OpenDialog1"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);  // the path must exist
  dialog.setDefaultSuffix(QStringLiteral("dbf"));
  // The filter text is translated under the TDialogs context, as are the other texts of this file.
  dialog.setNameFilter(QCoreApplication::translate("app::TDialogs", "DBASE Datenbank (*.dbf)"));
  dialog.setSizeGripEnabled(true);
}

void SetUpSaveDialog(QFileDialog& dialog) {
  dialog.setObjectName(QStringLiteral("SaveDialog1"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // A typed name without an extension gets ".htm".
  dialog.setDefaultSuffix(QStringLiteral("htm"));
  dialog.setNameFilter(QCoreApplication::translate("app::TDialogs", "HTML Dateien (*.htm *.html)"));
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);  // asks before replacing
  dialog.setSizeGripEnabled(true);
}

QString TQtDialogs::Execute(QFileDialog& dialog) {
  // A rejected dialog, or one that selected nothing, gives the empty string the interface defines
  // as cancelled; only the first selected file counts.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst();
}

bool TQtDialogs::Confirm(QWidget* parent, const QString& question) {
  // The title is left empty. Any answer other than Ok counts as no, including a box closed without
  // choosing.
  return QMessageBox::question(parent, QString(), question,
                               QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

void TQtDialogs::ShowError(QWidget* parent, const QString& message) {
  QMessageBox::critical(parent, QString(), message);
}

TPostFailure TQtDialogs::AskPostFailed(QWidget* parent, const QString& message) {
  QMessageBox box(
      QMessageBox::Warning, QString(),
      QCoreApplication::translate("app::TDialogs",
                                  "Die Änderung des Datensatzes konnte nicht gespeichert werden:") +
          QStringLiteral("\n\n") + message,
      QMessageBox::NoButton, parent);
  // Back takes the reject role and is the default button, so Enter keeps the user on the record.
  QPushButton* back =
      box.addButton(QCoreApplication::translate("app::TDialogs", "Zurück zum Datensatz"),
                    QMessageBox::RejectRole);
  box.addButton(QCoreApplication::translate("app::TDialogs", "Änderung verwerfen"),
                QMessageBox::DestructiveRole);
  box.setDefaultButton(back);
  box.exec();
  // Every outcome in which clickedButton is not back maps to Discard, including a null result.
  return box.clickedButton() == back ? TPostFailure::BackToRecord : TPostFailure::Discard;
}

void TQtDialogs::RunModal(QDialog& dialog) {
  dialog.exec();
}

void TQtDialogs::OpenDocument(const QString& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool TQtDialogs::AskText(QWidget* parent, const QString& title, const QString& label,
                         QString& text) {
  bool accepted = false;
  const QString answer =
      QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, &accepted);
  // On cancel `text` keeps its preset, so the caller still holds what it offered.
  if (accepted) text = answer;
  return accepted;
}

}  // namespace app
