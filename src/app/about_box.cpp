#include "app/about_box.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include <fmt/format.h>
#include <unicode/uversion.h>

namespace app {

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QStringLiteral("Über das Programm"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* name = new QLabel(QStringLiteral("<b>Zorvik Tabulet 1.0</b>"), this);
  name->setObjectName(QStringLiteral("ProductName"));
  layout->addWidget(name);
  auto* version =
      new QLabel(QStringLiteral("Version %1").arg(QStringLiteral(TABULET_VERSION)), this);
  version->setObjectName(QStringLiteral("Version"));
  layout->addWidget(version);
  auto* libraries = new QLabel(QStringLiteral("Qt %1, ICU %2, {fmt} %3")
                                   .arg(QString::fromLatin1(qVersion()))
                                   .arg(QStringLiteral(U_ICU_VERSION))
                                   .arg(FMT_VERSION / 10000)
                                   .append(QStringLiteral(".%1").arg(FMT_VERSION / 100 % 100)),
                               this);
  libraries->setObjectName(QStringLiteral("Libraries"));
  layout->addWidget(libraries);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
}

}  // namespace app
