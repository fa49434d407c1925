#include "app/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace app {
namespace {

TLanguage gLanguage = TLanguage::German;

// Installs the translation file `name` (without its suffix) for `locale` from `folder`; false
// when there is none. The translator belongs to the application from then on.
bool Install(const QLocale& locale, const QString& name, const QString& folder) {
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(locale, name, QStringLiteral("_"), folder) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return false;
  }
  return true;
}

}  // namespace

TLanguage LanguageOf(const QLocale& locale) {
  return locale.language() == QLocale::German ? TLanguage::German : TLanguage::English;
}

TLanguage WindowLanguage() {
  return gLanguage;
}

TLanguage InstallTranslations(const QLocale& locale) {
  gLanguage = LanguageOf(locale);
  // Qt's texts are English at the source: every other language, German included, needs them.
  Install(locale, QStringLiteral("qtbase"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  // Ours are German at the source; every other locale reads the English ones.
  if (gLanguage == TLanguage::English)
    Install(QLocale(QLocale::English), QStringLiteral("tabulet"), QStringLiteral(":/i18n"));
  return gLanguage;
}

}  // namespace app
