// A colour picker: a combo box of the usual named colours with German names and, last,
// "Benutzerdefiniert…", which asks ChooseColor for any colour. Exposes the colour as a
// platform colour value (0x00BBGGRR) and as HTML text ("#RRGGBB", upper case), which is what
// the export reads. A colour that is none of the named ones shows as an item of its own.
#pragma once

#include <QColor>
#include <QComboBox>

#include <cstdint>
#include <functional>
#include <optional>

namespace app {

class TColorPicker : public QComboBox {
  Q_OBJECT

 public:
  explicit TColorPicker(QWidget* parent = nullptr);

  uint32_t Color() const { return FColor; }
  void SetColor(uint32_t colorRef);
  QString HTMLcolor() const;
  // Upper-cased; a text that is not "#" and six hexadecimal digits leaves the colour as it is.
  void SetHTMLcolor(const QString& text);

  // Asks the user for a colour (a colour dialog by default); nothing when cancelled.
  std::function<std::optional<QColor>(const QColor& current)> ChooseColor;

  static QString CustomText() { return tr("Benutzerdefiniert…"); }

 private:
  void Picked(int index);
  void ShowColor();

  uint32_t FColor = 0;
  bool FShowing = false;
};

}  // namespace app
