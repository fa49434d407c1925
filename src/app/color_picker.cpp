/*
 * Backs the colour combo box. Named colours become items that carry their value with red and blue
 * swapped, and the last item opens a colour dialog through ChooseColor. FColor holds the colour:
 * SetColor and SetHTMLcolor store into it and call ShowColor. ShowColor selects the matching named
 * item, or else puts an item labelled with the HTML text at the top for an unnamed colour,
 * replacing any earlier one. Picked handles the user's activation.
 */
#include "app/color_picker.h"

#include <QColorDialog>
#include <QPixmap>

#include "export/html_export.h"

namespace app {
namespace {

struct TNamedColor {
  const char* Name;
  uint32_t Rgb;  // 0xRRGGBB
};

// The names are translated where they are shown.
constexpr TNamedColor kNamedColors[] = {
    {QT_TRANSLATE_NOOP("app::TColorPicker", "Schwarz"), 0x000000},
    {QT_TRANSLATE_NOOP("app::TColorPicker", "Kastanienbraun"), 0x800000},
    {QT_TRANSLATE_NOOP("app::TColorPicker", "Grün"), 0x008000},
    {QT_TRANSLATE_NOOP("app::TColorPicker", "Olivgrün"), 0x808000},
    {QT_TRANSLATE_NOOP("app::TColorPicker", "Marineblau"), 0x000080},
    {QT_TRANSLATE_NOOP("app::TColorPicker", "Violett"), 0x800080},
    {QT_TRANSLATE_NOOP("app::TColorPicker", "Blaugrün"), 0x008080},
    {QT_TRANSLATE_NOOP("app::TColorPicker", "Grau"), 0x808080},
    {QT_TRANSLATE_NOOP("app::TColorPicker", "Silber"), 0xC0C0C0},
    {QT_TRANSLATE_NOOP("app::TColorPicker", "Rot"), 0xFF0000},
    {QT_TRANSLATE_NOOP("app::TColorPicker", "Hellgrün"), 0x00FF00},
    {QT_TRANSLATE_NOOP("app::TColorPicker", "Gelb"), 0xFFFF00},
    {QT_TRANSLATE_NOOP("app::TColorPicker", "Blau"), 0x0000FF},
    {QT_TRANSLATE_NOOP("app::TColorPicker", "Fuchsie"), 0xFF00FF},
    {QT_TRANSLATE_NOOP("app::TColorPicker", "Hellblau"), 0x00FFFF},
    {QT_TRANSLATE_NOOP("app::TColorPicker", "Weiß"), 0xFFFFFF},
};

// kRoleColor is Qt::UserRole, the role addItem stores its user data in, so named items need no
// extra setItemData.
constexpr int kRoleColor = Qt::UserRole;
constexpr int kRoleCustom = Qt::UserRole + 1;

// Swaps the red and blue bytes: Kastanienbraun 0x800000 becomes 0x000080. The swap is its own
// inverse.
uint32_t RgbToColorRef(uint32_t rgb) {
  return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

// Reads red from the low byte of a 0x00BBGGRR value.
QColor QColorOf(uint32_t colorRef) {
  return QColor(static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
                static_cast<int>((colorRef >> 16) & 0xFF));
}

QIcon Swatch(uint32_t colorRef) {
  QPixmap pixmap(16, 12);
  pixmap.fill(QColorOf(colorRef));
  return QIcon(pixmap);
}

}  // namespace

TColorPicker::TColorPicker(QWidget* parent) : QComboBox(parent) {
  for (const TNamedColor& named : kNamedColors) {
    const uint32_t colorRef = RgbToColorRef(named.Rgb);
    addItem(Swatch(colorRef), tr(named.Name), colorRef);
  }
  addItem(CustomText());
  // The custom item carries no colour, only this flag, which ShowColor and Picked test for.
  setItemData(count() - 1, true, kRoleCustom);
  ChooseColor = [this](const QColor& current) -> std::optional<QColor> {
    const QColor chosen = QColorDialog::getColor(current, this);
    if (!chosen.isValid()) return std::nullopt;
    return chosen;
  };
  ShowColor();
  // activated fires only for the user's picks, not for the setCurrentIndex calls in ShowColor.
  connect(this, &QComboBox::activated, this, &TColorPicker::Picked);
}

QString TColorPicker::HTMLcolor() const {
  return QString::fromStdString(exporter::HtmlColorOf(FColor));
}

void TColorPicker::SetHTMLcolor(const QString& text) {
  std::string normalized;
  if (!exporter::ParseHtmlColor(text.toStdString(), normalized)) return;
  // Example: "#FF8000" gives 0xFF8000, which is stored as 0x0080FF.
  SetColor(
      RgbToColorRef(normalized.size() == 7 ? std::stoul(normalized.substr(1), nullptr, 16) : 0));
}

void TColorPicker::SetColor(uint32_t colorRef) {
  // Bits above 24 are dropped, so a value with a high byte still matches the named items.
  FColor = colorRef & 0xFFFFFF;
  ShowColor();
}

// Selects the item of the colour, adding one for a colour that has no name.
void TColorPicker::ShowColor() {
  FShowing = true;
  int found = -1;
  for (int i = 0; i < count(); ++i) {
    if (itemData(i, kRoleCustom).toBool()) continue;
    // Items starting with '#' are the inserted unnamed-colour item and are never matched here, so
    // a named colour always reselects its named row.
    if (itemData(i, kRoleColor).toUInt() == FColor && !itemText(i).startsWith(u'#')) found = i;
  }
  if (found < 0) {
    // At most one unnamed-colour item exists, always at index 0; it is replaced rather than added
    // to.
    if (itemText(0).startsWith(u'#')) removeItem(0);
    insertItem(0, Swatch(FColor), HTMLcolor(), FColor);
    found = 0;
  }
  setCurrentIndex(found);
  FShowing = false;
}

void TColorPicker::Picked(int index) {
  if (FShowing) return;
  if (itemData(index, kRoleCustom).toBool()) {
    // With no ChooseColor set, the custom item behaves as a cancel.
    const std::optional<QColor> chosen = ChooseColor ? ChooseColor(QColorOf(FColor)) : std::nullopt;
    if (chosen) {
      // rgb() returns 0xAARRGGBB; the mask drops alpha before the byte swap.
      SetColor(RgbToColorRef(static_cast<uint32_t>(chosen->rgb()) & 0xFFFFFF));
    } else {
      // Cancelled: the box now shows the custom item, so the previous colour's item is selected
      // again.
      ShowColor();
    }
    return;
  }
  // The unnamed '#' item holds FColor itself, so picking it changes nothing.
  FColor = itemData(index, kRoleColor).toUInt();
}

}  // namespace app
