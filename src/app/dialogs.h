// Everything the window asks of the user or the desktop, behind one interface so that tests
// answer instead of a person: the open and save dialogs, questions, error messages, modal
// dialogs, a line of text asked for, and opening a page with the desktop's handler. TQtDialogs is
// the real one.
#pragma once

#include <QFileDialog>
#include <QString>

namespace app {

// What the user chose after a pending change could not be posted.
enum class TPostFailure { BackToRecord, Discard };

class TDialogs {
 public:
  virtual ~TDialogs() = default;
  // The chosen file; empty when cancelled. `dialog` is set up with the filter, default
  // extension, options and preset file name.
  virtual QString Execute(QFileDialog& dialog) = 0;
  virtual bool Confirm(QWidget* parent, const QString& question) = 0;
  virtual void ShowError(QWidget* parent, const QString& message) = 0;
  virtual TPostFailure AskPostFailed(QWidget* parent, const QString& message) = 0;
  virtual void RunModal(QDialog& dialog) = 0;
  // Hands a written page to the desktop's default handler.
  virtual void OpenDocument(const QString& path) = 0;
  // Asks for one line of text, `text` holding the preset; false when cancelled.
  virtual bool AskText(QWidget* parent, const QString& title, const QString& label,
                       QString& text) = 0;
};

class TQtDialogs : public TDialogs {
 public:
  QString Execute(QFileDialog& dialog) override;
  bool Confirm(QWidget* parent, const QString& question) override;
  void ShowError(QWidget* parent, const QString& message) override;
  TPostFailure AskPostFailed(QWidget* parent, const QString& message) override;
  void RunModal(QDialog& dialog) override;
  void OpenDocument(const QString& path) override;
  bool AskText(QWidget* parent, const QString& title, const QString& label, QString& text) override;
};

// OpenDialog1 and SaveDialog1 as the window sets them up.
void SetUpOpenDialog(QFileDialog& dialog);
void SetUpSaveDialog(QFileDialog& dialog);

}  // namespace app
