// window_shots: pictures of the main window for the documentation, drawn on the offscreen
// platform (QWidget::grab) so that no display is needed. It writes a table of long texts
// (names, streets, notes, amounts, dates; a few records deleted; tags on NAME and AMOUNT) into
// a temporary folder and saves one PNG per picture:
//   window_shots OUT_FOLDER
// giving the window in German and in English, at its default size and at 1000 x 720, with
// and without an order, a filter and deleted records shown. Not a test: run it by hand.
#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/language.h"
#include "app/main_form.h"
#include "dbf/component/dbf.h"
#include "dbf/table/dbf_dbffile.h"
#include "platform/settings.h"

namespace {

// Nothing may block: questions are declined, errors printed.
class TShotDialogs : public app::TDialogs {
 public:
  QString Execute(QFileDialog&) override { return {}; }
  bool Confirm(QWidget*, const QString&) override { return false; }
  void ShowError(QWidget*, const QString& message) override {
    std::fprintf(stderr, "error: %s\n", message.toUtf8().constData());
  }
  app::TPostFailure AskPostFailed(QWidget*, const QString&) override {
    return app::TPostFailure::Discard;
  }
  void RunModal(QDialog&) override {}
  void OpenDocument(const QString&) override {}
  bool AskText(QWidget*, const QString&, const QString&, QString&) override { return false; }
};

void WriteTable(const std::string& path) {
  const char* names[] = {"Bäckerei Österreicher & Söhne",
                         "Müller-Lüdenscheidt Handels GmbH",
                         "Zimmermann Holzbau",
                         "Anna Schmidt",
                         "Fahrradhandel am Marktplatz",
                         "Dr. Friederike von Weizsäcker-Hohenstein",
                         "Kiosk Nord",
                         "Gärtnerei Blumenwiese",
                         "Elektro Blitz",
                         "Buchhandlung Seitenweise"};
  const char* streets[] = {"Hauptstraße 1", "Am langen Feldweg 117", "Lindenallee 23a",
                           "Kirchplatz 5"};
  const char* notes[] = {"Rechnung per Post, bitte mit Lieferschein\r\nzweite Zeile",
                         "Rabatt 3 % bei Zahlung binnen 10 Tagen", "", "Neukunde"};
  {
    dbf::TDbf creator;
    creator.SetTableName(path);
    creator.SetTableLevel(4);
    creator.FieldDefs().Add("NAME", db::ftString, 40);
    creator.FieldDefs().Add("STRASSE", db::ftString, 30);
    creator.FieldDefs().Add("BETRAG", db::ftFloat, 10).Precision = 2;
    creator.FieldDefs().Add("DATUM", db::ftDate, 0);
    creator.FieldDefs().Add("BEZAHLT", db::ftBoolean, 0);
    creator.FieldDefs().Add("NOTIZ", db::ftMemo, 10);
    creator.CreateTableFile();
  }
  {
    dbf::TDbf table;
    table.SetTableName(path);
    table.OnTranslate = dbf::KeepTableCodePage;
    table.Open();
    for (int i = 0; i < 60; ++i) {
      table.Append();
      // The table's code page is Windows-1252: the names go in as its bytes.
      const QByteArray name = QString::fromUtf8(names[i % 10]).toLatin1();
      table.FieldByName("NAME").SetAsString(std::string(name.constData(), name.size()));
      const QByteArray street = QString::fromUtf8(streets[i % 4]).toLatin1();
      table.FieldByName("STRASSE").SetAsString(std::string(street.constData(), street.size()));
      table.FieldByName("BETRAG").SetAsFloat((i * 7919 % 2000) / 10.0 - 50);
      // Days since 30 December 1899: from 1 January 2026 on, five days apart.
      table.FieldByName("DATUM").SetAsDateTime(46023.0 + i * 5);
      table.FieldByName("BEZAHLT").SetAsBoolean(i % 3 == 0);
      if (*notes[i % 4]) table.FieldByName("NOTIZ").SetAsString(notes[i % 4]);
      table.Post();
      if (i % 9 == 4) table.Delete();
    }
  }
  dbf::TDbfFile file(path);
  file.SetMode(dbf::pfExclusiveOpen);
  file.Open();
  file.OpenIndex("NAME", "NAME", 0, true);
  file.OpenIndex("BETRAG", "BETRAG", dbf::ixDescending, true);
}

struct TShot {
  const char* file;
  const char* locale;
  int width, height;  // 0: the window's default size
  const char* order;
  const char* filter;
  bool deleted;
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("LC_ALL", "C.UTF-8");
  QApplication application(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: window_shots OUT_FOLDER\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  QTemporaryDir folder;
  const QString table = folder.filePath(QStringLiteral("kunden.dbf"));
  WriteTable(table.toStdString());
  const TShot shots[] = {
      {"window-de.png", "de_DE", 0, 0, "", "", false},
      {"window-de-filter-order.png", "de_DE", 0, 0, "NAME", "BETRAG > 20", true},
      {"window-de-max.png", "de_DE", 1000, 720, "BETRAG", "", true},
      {"window-en.png", "en_US", 0, 0, "", "", false},
      {"window-en-max-filter-order.png", "en_US", 1000, 720, "NAME", "BETRAG > 20", true},
  };
  for (const TShot& shot : shots) {
    app::InstallTranslations(QLocale(QString::fromLatin1(shot.locale)));
    // Dates and numbers as the locale writes them.
    platform::SetSettings(platform::SettingsForLocale(std::string(shot.locale) + ".UTF-8"));
    app::TMainForm form(std::make_unique<TShotDialogs>());
    if (shot.width > 0) form.resize(shot.width, shot.height);
    form.show();
    QCoreApplication::processEvents();
    form.OpenFile(table);
    form.Browse().ShowDeletedRecords(shot.deleted);
    if (*shot.order) form.Browse().SelectOrder(QString::fromLatin1(shot.order));
    if (*shot.filter) {
      form.Browse().FilterEdit()->setText(QString::fromLatin1(shot.filter));
      form.Browse().ApplyFilter(form.Browse().FilterEdit()->text());
    }
    form.Grid()->setFocus();
    QCoreApplication::processEvents();
    const QString path = out.filePath(QString::fromLatin1(shot.file));
    if (!form.grab().save(path)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    std::printf("%s: %dx%d, status \"%s\"\n", qPrintable(path), form.width(), form.height(),
                form.Browse().StatusText().toUtf8().constData());
    form.close();
  }
  return 0;
}
