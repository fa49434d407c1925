// The export through the table component: for the same table it writes the same page as the
// direct source, and it shows what the component shows (deleted records on request, filters).
#include "export/dataset_source.h"

#include <gtest/gtest.h>

#include "dbf/base/dbf_common.h"
#include "dbf/component/dbf.h"
#include "export/dbf_file_source.h"
#include "export/html_export.h"
#include "platform/codepage.h"
#include "platform/settings.h"
#include "support/cli_runner.h"
#include "support/dbf_builder.h"
#include "support/locale_test.h"
#include "support/test_util.h"

using namespace exporter;
using testing_util::DbfBuilder;
using testing_util::ReadBytes;
using testing_util::RunCli;
using testing_util::TempDir;

namespace {

// Environment handed to every RunCli call, so the command-line tool parses and writes the tables
// under the same German locale the fixture sets for the test process.
constexpr const char* kGerman = "LC_ALL=de_DE.UTF-8";

class DataSetSourceTest : public testing_util::LocaleTest {
 protected:
  // Every test runs under de_DE.UTF-8, which is why expected cells use a decimal comma;
  // ResetDbfGlobals is passed to LocaleTest together with that locale.
  DataSetSourceTest() : LocaleTest(testing_util::ForLocale("de_DE.UTF-8"), dbf::ResetDbfGlobals) {}

  // Reference page: the table is opened as a raw TDbfFile in read-only mode and exported through
  // TDbfFileSource with default settings. The written file is read back whole, so it can be
  // compared byte for byte with the component's page.
  std::string PageOfFile(const std::string& table) {
    dbf::TDbfFile file(table);
    file.SetMode(dbf::pfReadOnly);
    file.Open();
    TDbfFileSource source(file);
    ExportHtml(source, {}, dir.File("direct.htm"));
    const auto bytes = ReadBytes(dir.File("direct.htm"));
    return std::string(bytes.begin(), bytes.end());
  }

  // Exports through TDataSetSource over the open component. Its ShowDeleted and filter state
  // therefore change this page, as the OEM test checks. It writes to its own file name, so it
  // never overwrites the direct page.
  std::string PageOfComponent(dbf::TDbf& dbf) {
    TDataSetSource source(dbf);
    ExportHtml(source, {}, dir.File("component.htm"));
    const auto bytes = ReadBytes(dir.File("component.htm"));
    return std::string(bytes.begin(), bytes.end());
  }

  // The page of the field objects' own texts (TextView), which the component's source leaves
  // to the direct source where both format alike: they must agree.
  std::string PageOfFields(dbf::TDbf& dbf) {
    // Local source that hands navigation, alignment and plain-text flags to a TDataSetSource and
    // takes only the cell text from the field object's TextView(true). If this page differs from
    // PageOfComponent, the cause lies in cell formatting alone.
    class TFieldTexts : public TRecordSource {
     public:
      explicit TFieldTexts(dbf::TDbf& dbf) : FDbf(dbf), FSource(dbf) {}
      void GoFirst() override { FSource.GoFirst(); }
      bool IsAtEnd() override { return FSource.IsAtEnd(); }
      void GoNext() override { FSource.GoNext(); }
      int FieldCount() override { return FSource.FieldCount(); }
      bool IsRightAligned(int field) override { return FSource.IsRightAligned(field); }
      bool IsPlainText(int field) override { return FSource.IsPlainText(field); }
      void FieldText(int field, TTextBuffer& text) override {
        // TextView gives text in the ANSI code page from the platform settings; ToUtf8 turns it
        // into the UTF-8 the page is written in.
        text.Append(
            platform::ToUtf8(platform::Settings().AnsiCodePage, FDbf.Fields(field).TextView(true)));
      }

     private:
      dbf::TDbf& FDbf;
      TDataSetSource FSource;
    } source(dbf);
    ExportHtml(source, {}, dir.File("fields.htm"));
    const auto bytes = ReadBytes(dir.File("fields.htm"));
    return std::string(bytes.begin(), bytes.end());
  }

  // Returned as a unique_ptr so a test can keep one open component and change ShowDeleted and the
  // filter between exports.
  std::unique_ptr<dbf::TDbf> Open(const std::string& table) {
    auto component = std::make_unique<dbf::TDbf>();
    component->SetTableName(table);
    component->SetReadOnly(true);
    component->Open();
    return component;
  }

  TempDir dir;
};

}  // namespace

TEST_F(DataSetSourceTest, BothSourcesWriteTheSamePage) {
  struct Case {
    const char* level;
    const char* fields;
    const char* record;
    const char* number;  // a number's cell, shown with the decimals of its definition
  };
  const Case kCases[] = {
      {"4",
       "--field name:C:20 --field betrag:N:12:2 --field menge:N:5 --field gross:N:20 "
       "--field datum:D --field ok:L --field notiz:M",
       R"({"name":"Müller & <Söhne>","betrag":-1234.5,"menge":7,"gross":12345678901234567,)"
       R"("datum":"2024-02-29","ok":true,"notiz":"Zeile 1\r\nZeile \"2\""})",
       ">-1234,50</td>"},
      {"7",
       "--field id:+ --field zahl:I --field wert:O --field zeit:@ --field name:C:8 "
       "--field anteil:F:10:4",
       R"({"zahl":-5,"wert":0.000001,"zeit":"1850-06-15T12:00:00","name":"Straße",)"
       R"("anteil":0.25})",
       ">0,2500</td>"},
  };
  for (const Case& c : kCases) {
    const std::string table = dir.File(std::string("level") + c.level + ".dbf");
    ASSERT_EQ(
        RunCli("create " + table + " --level " + std::string(c.level) + " " + c.fields, kGerman)
            .exitCode,
        0);
    // The record, a record with no values given, then the record again. Both sources must
    // therefore also agree on how blank fields look.
    const std::string lines = std::string(c.record) + "\n{}\n" + c.record + "\n";
    testing_util::WriteBytes(dir.File("in.jsonl"),
                             std::vector<uint8_t>(lines.begin(), lines.end()));
    const auto appended = RunCli("append " + table + " " + dir.File("in.jsonl"), kGerman);
    ASSERT_EQ(appended.exitCode, 0) << appended.out;

    auto component = Open(table);
    const std::string page = PageOfComponent(*component);
    // The component, the direct file reader and the field objects' own texts must all give the
    // identical page for the same table.
    EXPECT_EQ(page, PageOfFile(table)) << "level " << c.level;
    EXPECT_EQ(PageOfFields(*component), page) << "level " << c.level;
    EXPECT_NE(page.find("<tr>"), std::string::npos);
    // For level 4, betrag -1234.5 in N:12:2 shows as -1234,50: two decimals from the definition,
    // with a comma. For level 7, anteil 0.25 in F:10:4 shows as 0,2500.
    EXPECT_NE(page.find(c.number), std::string::npos) << page;
  }
}

TEST_F(DataSetSourceTest, OemTablesAndDeletedRecordsGiveTheSamePage) {
  // Code page 850, the OEM code page of de_DE: translated to windows-1252 by the component.
  DbfBuilder(0x03, {{"NAME", 'C', 10}, {"N", 'N', 3}}, 0x02)
      .Record({"M\x81ller", "  1"})
      .Record({"weg", "  2"}, true)
      .Record({"Stra\xE1"
               "e",
               "  3"})
      .Write(dir.File("oem.dbf"));
  // The second record is written as deleted, so by default neither source shows "weg".
  auto component = Open(dir.File("oem.dbf"));
  const std::string page = PageOfComponent(*component);
  EXPECT_EQ(page, PageOfFile(dir.File("oem.dbf")));
  EXPECT_EQ(PageOfFields(*component), page);
  EXPECT_NE(page.find("<td>Müller</td>"), std::string::npos);
  EXPECT_EQ(page.find("weg"), std::string::npos);

  // Only the component can be told to show deleted records; the direct source is not compared
  // after this point.
  component->SetShowDeleted(true);
  EXPECT_NE(PageOfComponent(*component).find("<td>weg</td>"), std::string::npos);
  // The filter's literal is lower-case and the stored name starts upper-case. It matches only
  // because foCaseInsensitive is set before filtering is switched on.
  component->SetFilterOptions(db::foCaseInsensitive);
  component->SetFilter("NAME = 'm\xFCller'");  // texts are windows-1252
  component->SetFiltered(true);
  const std::string filtered = PageOfComponent(*component);
  EXPECT_NE(filtered.find("Müller"), std::string::npos);
  EXPECT_EQ(filtered.find("Straße"), std::string::npos);
}

// A table with a field but no records must still give a closed table element and no row.
TEST_F(DataSetSourceTest, AnEmptyTableGivesATableWithoutRows) {
  DbfBuilder(0x03, {{"NAME", 'C', 10}}).Write(dir.File("empty.dbf"));
  auto component = Open(dir.File("empty.dbf"));
  const std::string page = PageOfComponent(*component);
  EXPECT_EQ(page.find("<tr>"), std::string::npos);
  EXPECT_NE(page.find("</table>"), std::string::npos);
}
