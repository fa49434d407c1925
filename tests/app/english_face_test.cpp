// The English face: the window, its dialogs and its status bar in English for a locale that is
// not German, while the engine's messages stay as the engine wrote them.
#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <QXmlStreamReader>

#include "app/about_box.h"
#include "app/language.h"
#include "app/main_form.h"
#include "app/structure_dialog.h"
#include "app_fixture.h"

namespace {

// Every text a person can read in the widget and its children.
QStringList ShownTexts(QWidget& top) {
  QStringList texts{top.windowTitle()};
  QList<QWidget*> widgets = top.findChildren<QWidget*>();
  widgets << &top;
  for (QWidget* widget : widgets) {
    texts << widget->toolTip();
    if (auto* label = qobject_cast<QLabel*>(widget)) texts << label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts << button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) texts << edit->text();
    if (auto* combo = qobject_cast<QComboBox*>(widget))
      for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    if (auto* list = qobject_cast<QListWidget*>(widget))
      for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
    if (auto* table = qobject_cast<QTableWidget*>(widget))
      for (int i = 0; i < table->columnCount(); ++i)
        texts << table->horizontalHeaderItem(i)->text();
  }
  texts.removeAll(QString());
  return texts;
}

// German letters in any of the texts, with the text they are in.
QStringList GermanIn(const QStringList& texts) {
  static const QRegularExpression german(QStringLiteral("[äöüÄÖÜß]"));
  QStringList found;
  for (const QString& text : texts)
    if (text.contains(german)) found << text;
  return found;
}

class EnglishFaceTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QCOMPARE(app::InstallTranslations(QLocale(QStringLiteral("en_US"))), app::TLanguage::English);
  }

  void init() {
    FDir = std::make_unique<QTemporaryDir>();
    FTable = apptest::CopySample(*FDir);
    auto dialogs = std::make_unique<apptest::TFakeDialogs>();
    FDialogs = dialogs.get();
    FForm = std::make_unique<app::TMainForm>(std::move(dialogs));
  }
  void cleanup() { FForm.reset(); }

  // A German text added without its English one would show through the English face.
  void EveryTextHasItsEnglishTranslation() {
    QFile ts(QStringLiteral(TABULET_SOURCE_DIR "/src/app/translations/tabulet_en.ts"));
    QVERIFY(ts.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&ts);
    QString source;
    QStringList untranslated;
    int messages = 0;
    while (!xml.atEnd()) {
      if (xml.readNext() != QXmlStreamReader::StartElement) continue;
      if (xml.name() == u"source") source = xml.readElementText();
      if (xml.name() != u"translation") continue;
      ++messages;
      const bool unfinished = xml.attributes().value(QStringLiteral("type")) == u"unfinished";
      if (xml.readElementText().isEmpty() || unfinished) untranslated << source;
    }
    QVERIFY(!xml.hasError());
    QVERIFY(messages > 0);
    QVERIFY2(untranslated.isEmpty(), qPrintable(untranslated.join(u'\n')));
  }

  void TheWindowSpeaksEnglish() {
    struct Control {
      const char* name;
      const char* text;
    };
    const Control controls[] = {
        {"OpenBtn", "Open DBF file..."},
        {"SaveBtn", "Save HTML file..."},
        {"BitBtn1", "Quit"},
        {"AboutBtn", "About"},
        {"Label1", "HTML title:"},
        {"Label2", "Border width:"},
        {"Label6", "Code page:"},
        {"OpenCheck", "Open the HTML file once it is written"},
        {"TitleEdit", "Database"},
    };
    for (const Control& c : controls) {
      auto* widget = FForm->findChild<QWidget*>(QString::fromLatin1(c.name));
      QVERIFY2(widget, c.name);
      QVERIFY2(ShownTexts(*widget).contains(QString::fromLatin1(c.text)), c.name);
    }
    QCOMPARE(FForm->Navigator()->Button(app::nbFirst)->toolTip(), QStringLiteral("First record"));
    FForm->OpenFile(FTable);
    const QString status = FForm->findChild<QLabel*>(QStringLiteral("StatusText"))->text();
    QVERIFY2(status.startsWith(QStringLiteral("Record 1 of ")), qPrintable(status));
    QVERIFY2(status.contains(QStringLiteral("Code page 1252")), qPrintable(status));
    FForm->Navigator()->BtnClick(app::nbDelete);
    QCOMPARE(FDialogs->Questions, QStringList{QStringLiteral("Delete record?")});
  }

  // Nothing German is left on the window, in its dialogs or in the status bar of an open table
  // whose memo file is missing and whose file the user may not write.
  void NoGermanIsLeft() {
    QFile::remove(FDir->filePath(QStringLiteral("buchungen.dbt")));
    QFile(FTable).setPermissions(QFile::ReadOwner);
    FDialogs->ConfirmAnswer = true;  // open without memos
    FForm->OpenFile(FTable);
    QVERIFY(FForm->Table().Active());
    QStringList texts = ShownTexts(*FForm) + FDialogs->Questions;
    app::TStructureDialog structure(FForm->Table(), FForm.get());
    texts += ShownTexts(structure);
    app::TAboutBox about(FForm.get());
    texts += ShownTexts(about);
    QVERIFY2(GermanIn(texts).isEmpty(), qPrintable(GermanIn(texts).join(u'\n')));
    QVERIFY(texts.contains(QStringLiteral("Table structure")));
  }

  // The engine's messages stay the engine's in a window that is not German.
  void EngineMessagesStayAsTheEngineWroteThem() {
    const QString empty = FDir->filePath(QStringLiteral("leer.dbf"));
    QFile(empty).open(QIODevice::WriteOnly);
    FForm->OpenFile(empty);
    QCOMPARE(FDialogs->Errors,
             QStringList{QStringLiteral("The table %1 cannot be opened: Invalid DBF file. The file "
                                        "is empty.")
                             .arg(QFileInfo(empty).absoluteFilePath())});
  }

 private:
  std::unique_ptr<QTemporaryDir> FDir;
  QString FTable;
  apptest::TFakeDialogs* FDialogs = nullptr;
  std::unique_ptr<app::TMainForm> FForm;
};

}  // namespace

QTEST_MAIN(EnglishFaceTest)
#include "english_face_test.moc"
