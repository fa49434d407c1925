// tabulet [TABLE.dbf]: the desktop window; a table named on the command line opens at start.
#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <csignal>

#include "app/language.h"
#include "app/main_form.h"

int main(int argc, char** argv) {
  // A file-size limit makes a write fail like a full disk, reported and taken back by the
  // engine, instead of ending the program with unsaved edits.
  std::signal(SIGXFSZ, SIG_IGN);
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Zorvik Tabulet 1.0"));
  QApplication::setApplicationVersion(QStringLiteral(TABULET_VERSION));
  // The installed menu entry and icon (data/tabulet.desktop, data/tabulet.svg).
  QApplication::setDesktopFileName(QStringLiteral("tabulet"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("tabulet")));
  // German locales see the window's own texts; every other locale the English translation.
  app::InstallTranslations(QLocale::system());
  app::TMainForm form;
  form.show();
  // Opened once the window is up, so that a table that cannot be opened is reported over it.
  const QStringList arguments = QApplication::arguments();
  if (arguments.size() > 1)
    QTimer::singleShot(0, &form, [&form, name = arguments.at(1)] { form.OpenFile(name); });
  return QApplication::exec();
}
