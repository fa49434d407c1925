// The window's language. Its texts are written in German, the source language of every tr()
// text; any other locale gets the English translation (tabulet_en.qm, compiled into the
// program from translations/tabulet_en.ts). Qt's own texts (dialog buttons, the file and colour
// dialogs) come from Qt's shipped translations for the user's locale. The engine's messages are
// English everywhere else; the window shows them through EngineText (engine_messages.h), which
// follows the language chosen here. One language per process: the translators are installed
// once, at start, into the running application, which owns them.
#pragma once

#include <QLocale>

namespace app {

enum class TLanguage { German, English };

// German for every German locale (de_DE, de_AT, de_CH, ...), English for any other, C included.
TLanguage LanguageOf(const QLocale& locale);

// The language the window speaks; German until InstallTranslations chooses.
TLanguage WindowLanguage();

// Chooses the language for `locale` and installs the translators that language needs: Qt's own
// for the locale, and the window's English one when the language is English. Returns the
// language chosen.
TLanguage InstallTranslations(const QLocale& locale);

}  // namespace app
