/*
 * Builds the modal information dialog: word-wrapped labels with object names, one per line,
 * stacked vertically above an OK button that accepts it. The dialog's font is the application's,
 * raised to at least 13 pixels, and the product name gets a bold 20-pixel copy of it.
 */
#include "app/about_box.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include <fmt/format.h>
#include <unicode/uversion.h>

namespace app {
namespace {

// The main window's compact font is too small for reading: the box has a size of its own.
constexpr int kTextPixels = 13;
constexpr int kNamePixels = 20;

QLabel* AddLine(QDialog& box, QVBoxLayout& layout, const char* name, const QString& text) {
  auto* label = new QLabel(text, &box);
  label->setObjectName(QString::fromLatin1(name));
  label->setWordWrap(true);
  layout.addWidget(label);
  return label;
}

}  // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(tr("Über das Programm"));
  setModal(true);
  QFont text = QApplication::font();
  // The larger of the two sizes, so a big application font is kept and a small one raised.
  text.setPixelSize(std::max(kTextPixels, QFontInfo(text).pixelSize()));
  setFont(text);
  auto* layout = new QVBoxLayout(this);
  QLabel* name = AddLine(*this, *layout, "ProductName", QStringLiteral("Zorvik Tabulet"));
  QFont nameFont = text;
  nameFont.setPixelSize(kNamePixels);
  nameFont.setBold(true);
  name->setFont(nameFont);
  AddLine(*this, *layout, "Version", tr("Version %1").arg(QStringLiteral(TABULET_VERSION)));
  AddLine(*this, *layout, "Description",
          tr("Zeigt und bearbeitet dBASE- und FoxPro-Tabellen und speichert sie als HTML-Seite."));
  // Translated at run time from the text QT_TRANSLATE_NOOP marked.
  AddLine(*this, *layout, "Licence", tr(kLicence));
  // The {fmt} version number splits into major and minor: 100102 shows as 10.1.
  AddLine(*this, *layout, "Libraries",
          QStringLiteral("Qt %1, ICU %2, {fmt} %3.%4")
              .arg(QString::fromLatin1(qVersion()))
              .arg(QStringLiteral(U_ICU_VERSION))
              .arg(FMT_VERSION / 10000)
              .arg(FMT_VERSION / 100 % 100));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
}

}  // namespace app
