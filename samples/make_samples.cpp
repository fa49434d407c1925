// Writes the sample tables shipped with the program, with the engine itself: buchungen.dbf
// (and its memo file buchungen.dbt), a small German bookkeeping journal at dBASE IV level in
// code page 1252. Usage: make_samples [FOLDER] (default: the current folder). The content is
// fixed; only the header's date of last update follows the day it is made.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "dbf/base/dbf_common.h"
#include "dbf/table/dbf_dbffile.h"
#include "dbf/table/dbf_decode.h"
#include "dbf/table/dbf_layout.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/settings.h"

namespace {

// Every posting text and note is written in this code page: each goes through FromUtf8 with it
// before it reaches a field or the memo file.
constexpr int kCodePage = 1252;
// Block size of the memo file made by CreateTable; the long note of posting 12, about 1,290 bytes
// in code page 1252, needs more than two such blocks.
constexpr int32_t kMemoBlockSize = 512;

// One column of the table as handed to TDbfFieldDef: name, dBASE type letter, width and decimal
// places.
struct Field {
  const char* name;
  char type;
  int size, decimals;
};

// Belegnummer, Datum, Buchungstext, Soll- und Habenkonto, Betrag, Steuersatz, bezahlt, Notiz.
const Field kFields[] = {
    {"BELEGNR", 'N', 6, 0}, {"DATUM", 'D', 8, 0},   {"TEXT", 'C', 40, 0},
    {"SOLL", 'N', 4, 0},    {"HABEN", 'N', 4, 0},   {"BETRAG", 'N', 12, 2},
    {"STEUER", 'N', 5, 1},  {"BEZAHLT", 'L', 1, 0}, {"NOTIZ", 'M', 10, 0},
};

// One journal line: the text is UTF-8, debit and credit fill SOLL and HABEN, amount and tax fill
// BETRAG and STEUER.
struct Posting {
  const char* text;
  int debit, credit;
  double amount, tax;
};

// Fifty postings, inserted in this order; a posting's index in the array also decides its number
// (1001 + index), date, paid flag, note and deletion.
const Posting kPostings[] = {
    {"Büromaterial Müller & Söhne", 4930, 1200, 86.45, 19},
    {"Miete Geschäftsräume März", 4210, 1200, 1450.00, 0},
    {"Erlöse Beratung Köhler GmbH", 1200, 8400, 2380.00, 19},
    {"Porto Deutsche Post", 4910, 1000, 12.75, 0},
    {"Fachbücher Straßenbau", 4940, 1200, 119.90, 7},
    {"Bewirtung Geschäftsessen Brühl", 4650, 1000, 74.30, 19},
    {"Strom Stadtwerke Gießen", 4240, 1200, 212.18, 19},
    {"Erlöse Schulung Jäger KG", 1200, 8400, 1190.00, 19},
    {"Kfz-Versicherung Größe L", 4520, 1200, 612.00, 0},
    {"Tankquittung Weißenfels", 4530, 1000, 68.91, 19},
    {"Telefon und Internet", 4920, 1200, 49.99, 19},
    {"Reisekosten Übernachtung Fürth", 4660, 1000, 98.00, 7},
    {"Erlöse Software Großhandel Süß", 1200, 8400, 4760.00, 19},
    {"Kontoführungsgebühren", 4970, 1200, 9.90, 0},
    {"Zinsen Darlehen Grünwald", 2100, 1200, 145.62, 0},
    {"Werbung Anzeige Südkurier", 4600, 1200, 357.00, 19},
    {"Reparatur Drucker Schäfer", 4805, 1000, 83.30, 19},
    {"Erlöse Wartung Bäckerei Groß", 1200, 8400, 595.00, 19},
    {"Getränke Büroküche", 4900, 1000, 23.47, 7},
    {"Honorar Steuerberaterin Möller", 4955, 1200, 833.00, 19},
    {"Gehälter März", 4120, 1200, 7850.00, 0},
    {"Sozialabgaben März", 4130, 1200, 1612.45, 0},
    {"Erlöse Lizenz Übersee AG", 1200, 8338, 3200.00, 0},
    {"Reinigung Büro Weiß", 4250, 1200, 178.50, 19},
    {"Büromöbel Schreibtisch", 410, 1200, 549.00, 19},
    {"Fortbildung Seminar Düsseldorf", 4945, 1200, 690.20, 19},
    {"Briefumschläge und Etiketten", 4930, 1000, 17.85, 19},
    {"Erlöse Projekt Straße 12", 1200, 8400, 11900.00, 19},
    {"Bahnfahrt München–Köln", 4670, 1000, 139.80, 7},
    {"Mitgliedsbeitrag Kammer", 4380, 1200, 240.00, 0},
    {"Erlöse Beratung Größer & Co", 1200, 8400, 1428.00, 19},
    {"Wasser und Abwasser", 4240, 1200, 44.10, 7},
    {"Zeitschriften Abonnement", 4940, 1200, 31.50, 7},
    {"Geschenke Kunden (unter 50 €)", 4630, 1000, 47.60, 19},
    {"Erlöse Vortrag Universität", 1200, 8400, 450.00, 19},
    {"Softwaremiete Buchhaltung", 4964, 1200, 35.70, 19},
    {"Parkgebühren Flughafen", 4530, 1000, 28.00, 19},
    {"Rückerstattung Überzahlung", 8400, 1200, 119.00, 19},
    {"Erlöse Workshop Fußgängerzone", 1200, 8400, 952.00, 19},
    {"Heizöl Lieferung Jänner", 4230, 1200, 1034.66, 19},
    {"Kopierpapier 10 Kartons", 4930, 1200, 214.20, 19},
    {"Erlöse Gutachten Ölmühle", 1200, 8400, 2856.00, 19},
    {"Versand Päckchen DHL", 4910, 1000, 15.49, 19},
    {"Spende Sportverein Blau-Weiß", 1800, 1200, 100.00, 0},
    {"Erlöse Beratung Hörmann", 1200, 8400, 1785.00, 19},
    {"Leasingrate Fahrzeug", 4570, 1200, 389.00, 19},
    {"Blumen Empfang", 4900, 1000, 29.95, 7},
    {"Erlöse Seminar Weißbier-Brauerei", 1200, 8400, 2142.00, 19},
    {"Umsatzsteuer-Vorauszahlung", 1780, 1200, 1203.47, 0},
    {"Kassendifferenz ausgeglichen", 4900, 1000, 3.12, 0},
};

// Notes for some postings: short texts, and one that spans several memo blocks.
std::string NoteFor(int index) {
  // Postings whose index leaves remainder 0 or 3 when divided by 7 get a fixed note, e.g. indices
  // 7 and 10; the rest fall through.
  switch (index % 7) {
    case 0:
      return "Beleg liegt im Ordner \"Eingang\".";
    case 3:
      return "Rückfrage bei Frau Weiß: Skonto 2 % innerhalb von 14 Tagen.\r\n"
             "Zahlung über Überweisung veranlasst.";
    default:
      break;
  }
  // Index 12 leaves remainder 5, so it never meets the switch's notes and gets the long one
  // instead.
  if (index == 12) {
    std::string text = "Projektübersicht:\r\n";
    // Each line holds 62 characters plus its number's digits: 9 lines of 63 and 11 of 64, which
    // with the 19-character heading makes 1,290.
    for (int line = 1; line <= 20; ++line)
      text += "Position " + std::to_string(line) +
              ": Leistung gemäß Angebot, "
              "abgerechnet nach Aufwand.\r\n";
    return text;
  }
  // Every other posting gets an empty note, which Make hands to StoreMemo like the rest.
  return "";
}

// Creates the table and its memo file in an inner block, so the creating TDbfFile is gone before
// the same path is opened again for exclusive writing and the postings are inserted.
void Make(const std::string& folder) {
  platform::SetSettings(platform::SettingsForLocale("de_DE"));
  dbf::ResetDbfGlobals();
  const std::string path = folder + "/buchungen.dbf";
  {
    dbf::TDbfFieldDefs defs;
    defs.SetDbfVersion(dbf::kDbfVersionDBase4);
    for (const Field& field : kFields) {
      dbf::TDbfFieldDef& def = defs.Add();
      def.FieldName = field.name;
      def.SetSize(field.size);
      def.SetPrecision(field.decimals);
      def.SetNativeFieldType(field.type);
    }
    dbf::TDbfFile table(path);
    table.SetMode(dbf::pfExclusiveCreate);
    table.SetAutoCreate(true);
    table.SetDbfVersion(dbf::kDbfVersionDBase4);
    table.Open();
    // Creates the table from the definitions, with memo blocks of 512 bytes.
    table.CreateTable(defs, kMemoBlockSize);
  }
  dbf::TDbfFile table(path);
  table.SetMode(dbf::pfExclusiveOpen);
  table.Open();
  // One record buffer, sized by the table's record length, is reused for every posting.
  std::vector<uint8_t> record(static_cast<size_t>(table.GetRecordSize()));
  int index = 0;
  for (const Posting& posting : kPostings) {
    table.InitRecord(record.data());
    const int32_t number = 1001 + index;
    platform::TDateTime date = 0;
    // Dates fall in January to May 2024: month 1 + index / 10, day 2 + (index * 3) mod 26, never
    // past 27, so each exists; index 23 gives 19 March.
    platform::TryEncodeDate(2024, 1 + index / 10, 2 + (index * 3) % 26, date);
    const int32_t day = platform::DateTimeToDayNumber(date);
    const std::string text = platform::FromUtf8(kCodePage, posting.text);
    const int32_t debit = posting.debit, credit = posting.credit;
    // Every fifth posting (index 4, 9, 14 and so on) stays unpaid; the flag goes in as int16 for
    // ftBoolean.
    const int16_t paid = index % 5 != 4;
    // Numbers go in as int32 through ftInteger, amounts and tax rates as double through ftFloat,
    // at field positions in the order of kFields.
    table.SetFieldData(0, dbf::ftInteger, &number, record.data());
    table.SetFieldData(1, dbf::ftDate, &day, record.data());
    table.SetFieldData(2, dbf::ftString, text.c_str(), record.data());
    table.SetFieldData(3, dbf::ftInteger, &debit, record.data());
    table.SetFieldData(4, dbf::ftInteger, &credit, record.data());
    table.SetFieldData(5, dbf::ftFloat, &posting.amount, record.data());
    table.SetFieldData(6, dbf::ftFloat, &posting.tax, record.data());
    table.SetFieldData(7, dbf::ftBoolean, &paid, record.data());
    // StoreMemo is given block 0 and may change it; NOTIZ is written only when it has, so
    // otherwise the field keeps what InitRecord left.
    int32_t block = 0;
    table.MemoFile()->StoreMemo(block, 0, platform::FromUtf8(kCodePage, NoteFor(index)));
    if (block != 0) table.SetFieldData(8, dbf::ftInteger, &block, record.data());
    // Two cancelled postings stay in the journal, marked as deleted.
    if (index == 17 || index == 36) record[0] = dbf::kRecordDeleted;
    table.Insert(record.data());
    ++index;
  }
  // The header is written once, after the last insert.
  table.WriteHeader();
}

}  // namespace

// Takes the folder from the first argument, else the current one; any std::exception is reported
// on stderr with exit code 1.
int main(int argc, char** argv) {
  try {
    Make(argc > 1 ? argv[1] : ".");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_samples: %s\n", error.what());
    return 1;
  }
  return 0;
}
