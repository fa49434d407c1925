// TAboutBox: the information dialog, the program's name, version and the libraries it uses.
#pragma once

#include <QDialog>

namespace app {

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* parent = nullptr);
};

}  // namespace app
