// The German face: which locales get it, Qt's own texts in German beside the window's, and the
// engine's messages as the German window shows them.
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <fmt/format.h>
#include <fmt/printf.h>

#include <string>

#include "app/engine_messages.h"
#include "app/language.h"
#include "app/main_form.h"
#include "app_fixture.h"
#include "dataset/db_str.h"
#include "dbf/base/dbf_str.h"
#include "platform/file.h"

namespace {

class LanguageTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QCOMPARE(app::InstallTranslations(QLocale(QStringLiteral("de_DE"))), app::TLanguage::German);
  }

  void EveryGermanLocaleAndNoOtherGetsGerman() {
    struct Case {
      const char* locale;
      app::TLanguage language;
    };
    const Case cases[] = {
        {"de_DE", app::TLanguage::German},  {"de_AT", app::TLanguage::German},
        {"de_CH", app::TLanguage::German},  {"de_LU", app::TLanguage::German},
        {"en_US", app::TLanguage::English}, {"en_GB", app::TLanguage::English},
        {"fr_FR", app::TLanguage::English}, {"nl_NL", app::TLanguage::English},
        {"C", app::TLanguage::English},
    };
    for (const Case& c : cases)
      QVERIFY2(app::LanguageOf(QLocale(QString::fromLatin1(c.locale))) == c.language, c.locale);
  }

  // Qt's buttons speak German beside the window's own German texts, which no translation
  // touches.
  void QtsOwnTextsAreGermanToo() {
    QMessageBox box(QMessageBox::Question, QString(), QStringLiteral("?"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Abbrechen"));
    app::TMainForm form(std::make_unique<apptest::TFakeDialogs>());
    QCOMPARE(form.findChild<QPushButton*>(QStringLiteral("OpenBtn"))->text(),
             QStringLiteral("DBF Datei Öffnen..."));
    QCOMPARE(form.Navigator()->Button(app::nbFirst)->toolTip(), QStringLiteral("Erster Datensatz"));
  }

  // Messages made from the engine's own formats, values and all, as the German window shows
  // them.
  void EngineMessagesAreShownInGerman() {
    struct Case {
      std::string message;
      const char* german;
    };
    const Case cases[] = {
        {dbf::STRING_RECORD_LOCKED, "Datensatz gesperrt."},
        {fmt::format(dbf::STRING_VALUE_DOES_NOT_FIT, "123456", "BETRAG", 5),
         "Der Wert 123456 passt nicht in das Feld \"BETRAG\" (5 Zeichen)."},
        // printf places, a value over two lines, line breaks in the text itself
        {fmt::sprintf(dbf::STRING_KEY_VIOLATION, "KUNDE", 7, "Ber\r\nlin"),
         "Schlüsselverletzung. (Der Schlüssel steht schon in der Datei.)\r\nIndex: KUNDE\r\n"
         "Datensatz=7 Schlüssel='Ber\r\nlin'."},
        // a value that holds the text following it
        {fmt::sprintf(db::SFieldRequired, "A' must have a value"),
         "Das Feld 'A' must have a value' muss einen Wert haben"},
        // a value that looks like a place of the German text stays as it is
        {fmt::sprintf(db::SFieldRangeError, "%2", "NUMMER", "1", "9"),
         "%2 ist kein gültiger Wert für das Feld 'NUMMER'. Erlaubt sind Werte von 1 bis 9"},
        {fmt::format(dbf::STRING_REASON_UNKNOWN_VERSION, 0x41),
         "Ihr Versionsbyte 0x41 nennt keine Tabellenebene."},
        {fmt::format(platform::kNotRegularFile, "/tmp/x.dbf", "a directory"),
         "Die Datei \"/tmp/x.dbf\" kann nicht geöffnet werden: sie ist keine gewöhnliche Datei."},
        {fmt::format(platform::kCannotOpenFile, "/tmp/x.dbf", "Permission denied"),
         "Die Datei \"/tmp/x.dbf\" kann nicht geöffnet werden. Permission denied"},
    };
    for (const Case& c : cases) {
      QCOMPARE(app::EngineText(c.message), QString::fromUtf8(c.german));
      QCOMPARE(app::EngineText(std::runtime_error(c.message)), QString::fromUtf8(c.german));
    }
  }

  // Only whole messages are translated; anything else is shown as the engine said it.
  void UnknownMessagesAreShownAsTheyAre() {
    const char* unknown[] = {"Record locked. Try again.", "Record", "", "Something else."};
    for (const char* message : unknown) {
      QVERIFY2(app::GermanEngineText(message).isEmpty(), message);
      QCOMPARE(app::EngineText(message), QString::fromUtf8(message));
    }
  }
};

}  // namespace

QTEST_MAIN(LanguageTest)
#include "language_test.moc"
