// TAboutBox: the information dialog: the program's name, version, what it is for, its licence
// and the libraries it uses, in a font of readable size whatever the window's is.
#pragma once

#include <QDialog>

namespace app {

// The licence line the box shows.
// The licence line, before translation (the box shows it in the window's language).
inline constexpr char kLicence[] = QT_TRANSLATE_NOOP(
    "app::TAboutBox", "Lizenz: Alle Rechte bei den Entwicklern von Zorvik Tabulet.");

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* parent = nullptr);
};

}  // namespace app
