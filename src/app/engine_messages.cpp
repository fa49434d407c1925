/*
 * Translates engine messages by matching each one against the engine's own format strings. A
 * format is split into the literal runs around its placeholders; the message must hold those runs
 * in order, and the text between them becomes the values. The first entry of kMessages that
 * matches wins, and its values go into the German text's %1, %2 places. A message that matches no
 * entry, and every message in a window that is not German, passes through unchanged, read as
 * UTF-8.
 */
#include "app/engine_messages.h"

#include <span>
#include <vector>

#include "app/language.h"
#include "dataset/db_str.h"
#include "dbf/base/dbf_str.h"
#include "platform/file.h"

namespace app {
namespace {

struct TEngineMessage {
  const char* Format;  // the engine's format: printf (%s, %d, %x, %g) or fmt ({}, {:04X}) places
  const char* German;  // %1, %2, ... take the values of those places, in their order
};

// clang-format off
constexpr TEngineMessage kMessages[] = {
    {dbf::STRING_FILE_NOT_FOUND, "Öffnen: Datei nicht gefunden: \"%1\"."},
    {dbf::STRING_NEED_EXCLUSIVE_ACCESS, "Für diesen Vorgang ist exklusiver Zugriff nötig."},
    {dbf::STRING_INVALID_DBF_FILE, "Ungültige DBF-Datei."},
    {dbf::STRING_INVALID_FIELD_COUNT, "Ungültige Anzahl Felder: %1 (erlaubt sind 1 bis 4095)."},
    {dbf::STRING_RECORD_LOCKED, "Datensatz gesperrt."},
    {dbf::STRING_WRITE_ERROR, "Beim Schreiben ist ein Fehler aufgetreten. (Datenträger voll?)"},
    {dbf::STRING_WRITE_INDEX_ERROR,
     "Beim Schreiben ist ein Fehler aufgetreten; die Indizes sind wahrscheinlich beschädigt. "
     "(Datenträger voll?)"},
    {dbf::STRING_INVALID_INDEX_TYPE, "Ungültiger Indextyp: nur Text oder Zahl ist möglich."},
    {dbf::STRING_TOO_MANY_INDEXES,
     "Der Index kann nicht angelegt werden: die Datei hat schon zu viele Indizes."},
    {dbf::STRING_KEY_VIOLATION,
     "Schlüsselverletzung. (Der Schlüssel steht schon in der Datei.)\r\nIndex: %1\r\n"
     "Datensatz=%2 Schlüssel='%3'."},
    {dbf::STRING_INDEX_BASED_ON_UNKNOWN_FIELD, "Index über ein unbekanntes Feld \"%1\"."},
    {dbf::STRING_INDEX_BASED_ON_INVALID_FIELD,
     "Über das Feld \"%1\" kann kein Index gebildet werden: sein Typ eignet sich nicht."},
    {dbf::STRING_INDEX_EXPRESSION_TOO_LONG,
     "Das Indexergebnis für \"%1\" ist zu lang, mehr als 100 Zeichen (%2)."},
    {dbf::STRING_INDEX_NOT_EXIST, "Den Index \"%1\" gibt es nicht."},
    {dbf::STRING_VALUE_DOES_NOT_FIT, "Der Wert %1 passt nicht in das Feld \"%2\" (%3 Zeichen)."},
    {dbf::STRING_CANNOT_LOCK, "Der Dateikopf von \"%1\" kann nicht gesperrt werden."},
    {dbf::STRING_RECORD_UNREADABLE, "Der Datensatz %1 von \"%2\" kann nicht gelesen werden."},
    {dbf::STRING_CHARACTER_NOT_IN_CODE_PAGE,
     "Das Feld \"%1\" kann das Zeichen U+%2 nicht aufnehmen: der Zeichensatz %3 hat kein "
     "solches Zeichen."},
    {dbf::STRING_MEMO_END_MARK,
     "Das Feld \"%1\" kann dieses Memo nicht aufnehmen: ein dBASE-III-Memo endet an den Bytes "
     "1A 1A oder 1A 00 und an einem 1A vor seiner Endmarke und kann nicht mit FF FF 08 00 "
     "beginnen, das ein gezähltes Memo kennzeichnet (gefunden an Position %2)."},
    {dbf::STRING_VALUE_OUT_OF_RANGE,
     "Der Wert %1 liegt außerhalb des Bereichs des Feldes \"%2\" (%3 bis %4)."},
    {dbf::STRING_REASON_EMPTY_FILE, "Die Datei ist leer."},
    {dbf::STRING_REASON_SHORT_FILE,
     "Die Datei enthält %1 Bytes, weniger als der Kopf einer Tabelle (%2)."},
    {dbf::STRING_REASON_UNKNOWN_VERSION, "Ihr Versionsbyte 0x%1 nennt keine Tabellenebene."},
    {dbf::STRING_REASON_HEADER_LENGTH,
     "Ihre Kopflänge von %1 Bytes kann nicht stimmen: ein Kopf dieser Ebene hat mindestens %2 "
     "Bytes, und die Datei enthält %3."},
    {dbf::STRING_REASON_FIELD_WITHOUT_NAME, "Ihr Feld %1 hat keinen Namen."},
    {dbf::STRING_REASON_FIELDS_BEYOND_RECORD,
     "Ihre Felder belegen %1 Bytes, mehr als ihre Satzlänge von %2."},
    // Before the general one, which would take the kind of file for the system's reason.
    {platform::kNotRegularFile,
     "Die Datei \"%1\" kann nicht geöffnet werden: sie ist keine gewöhnliche Datei."},
    {platform::kCannotOpenFile, "Die Datei \"%1\" kann nicht geöffnet werden. %2"},
    {db::SDataSetClosed, "Dieser Vorgang ist bei einer geschlossenen Datenmenge nicht möglich"},
    {db::SDataSetOpen, "Dieser Vorgang ist bei einer geöffneten Datenmenge nicht möglich"},
    {db::SDataSetReadOnly, "Eine schreibgeschützte Datenmenge kann nicht geändert werden"},
    {db::SDataSetEmpty, "Dieser Vorgang ist bei einer leeren Datenmenge nicht möglich"},
    {db::SNotEditing, "Die Datenmenge ist nicht im Bearbeitungs- oder Einfügemodus"},
    {db::SRecordNotFound, "Datensatz nicht gefunden"},
    {db::SFieldNotFound, "Feld '%1' nicht gefunden"},
    {db::SFieldReadOnly, "Das Feld '%1' kann nicht geändert werden"},
    {db::SFieldRequired, "Das Feld '%1' muss einen Wert haben"},
    {db::SFieldAccessError, "Auf das Feld '%1' kann nicht als Typ %2 zugegriffen werden"},
    {db::SFieldRangeError,
     "%1 ist kein gültiger Wert für das Feld '%2'. Erlaubt sind Werte von %3 bis %4"},
    {db::SValueTooLong, "Ein Wert von %1 Zeichen passt nicht in das Feld '%2' (%3 Zeichen)"},
    {db::SInvalidIntegerValue, "'%1' ist keine gültige ganze Zahl"},
    {db::SInvalidFloatValue, "'%1' ist keine gültige Gleitkommazahl"},
    {db::SInvalidBoolValue, "'%1' ist kein gültiger Wahrheitswert"},
    {db::SInvalidDate, "'%1' ist kein gültiges Datum"},
    {db::SInvalidDateTime, "'%1' ist keine gültige Angabe von Datum und Uhrzeit"},
};
// clang-format on

// The length of the placeholder at `at` in an engine format, 0 when none starts there.
size_t PlaceholderLength(std::string_view format, size_t at) {
  // Only %s, %d, %x and %g count as placeholders. "%5d" is not one, so its characters stay literal
  // text. The caller must keep `at` inside the format.
  if (format[at] == '%' && at + 1 < format.size() &&
      std::string_view("sdxg").find(format[at + 1]) != std::string_view::npos)
    return 2;
  if (format[at] == '{') {
    // A '{' spans up to the next '}', so "{:04X}" is six characters; a '{' with no closing brace
    // is literal.
    const size_t close = format.find('}', at);
    if (close != std::string_view::npos) return close - at + 1;
  }
  return 0;
}

// The literal runs of a format around its placeholders: one more than it has placeholders.
std::vector<std::string_view> LiteralRuns(std::string_view format) {
  // Example: "Field '%s' has %d bytes" gives "Field '", "' has " and " bytes". Two placeholders
  // side by side leave an empty run between them.
  std::vector<std::string_view> runs;
  size_t start = 0;
  for (size_t at = 0; at < format.size();) {
    if (const size_t length = PlaceholderLength(format, at); length != 0) {
      runs.push_back(format.substr(start, at - start));
      at += length;
      start = at;
    } else {
      ++at;
    }
  }
  // The tail after the last placeholder is pushed even when empty, which keeps the count at
  // placeholders plus one.
  runs.push_back(format.substr(start));
  return runs;
}

// Matches `rest` against value, runs[0], value, runs[1], ... where the last run ends the text;
// the values found go to `values`. A value may hold a run's text (a field named "x" in quotes):
// every place the next run appears is tried.
bool MatchValues(std::string_view rest, std::span<const std::string_view> runs,
                 std::vector<std::string_view>& values) {
  if (runs.empty()) return rest.empty();
  const std::string_view next = runs.front();
  if (runs.size() == 1) {
    // The last run has to end the message, and everything before it is the final value. When that
    // run is empty, the whole rest is the value.
    if (!rest.ends_with(next)) return false;
    values.push_back(rest.substr(0, rest.size() - next.size()));
    return true;
  }
  // Occurrences are tried from the left, so the shortest value is tried first and a longer one
  // only when the rest fails to match. An empty run is found at every position, so every split is
  // tried.
  for (size_t at = rest.find(next); at != std::string_view::npos; at = rest.find(next, at + 1)) {
    values.push_back(rest.substr(0, at));
    if (MatchValues(rest.substr(at + next.size()), runs.subspan(1), values)) return true;
    // Undoes the tentative value, so that on success `values` holds exactly one entry per
    // placeholder, in order.
    values.pop_back();
  }
  return false;
}

// The values of the message's placeholders when it was made from `format`.
bool Match(std::string_view message, std::string_view format,
           std::vector<std::string_view>& values) {
  const std::vector<std::string_view> runs = LiteralRuns(format);
  // The message must begin with the leading run. A format without placeholders has to equal the
  // message exactly and yields no values.
  if (!message.starts_with(runs.front())) return false;
  if (runs.size() == 1) return message == runs.front();
  return MatchValues(message.substr(runs.front().size()), std::span(runs).subspan(1), values);
}

// Puts the values in place of %1, %2, ... in one pass, so that a value holding "%2" stays as it
// is (QString::arg, applied once per value, would replace it too).
QString Fill(const char* german, const std::vector<std::string_view>& values) {
  const QString text = QString::fromUtf8(german);
  QString filled;
  for (qsizetype at = 0; at < text.size(); ++at) {
    // Only one digit is read, so %1 to %9 can be filled. %0 wraps to a huge index, and a number
    // beyond the values found is copied as literal text.
    if (text[at] == u'%' && at + 1 < text.size() && text[at + 1].isDigit()) {
      const auto index = static_cast<size_t>(text[at + 1].digitValue() - 1);
      if (index < values.size()) {
        filled +=
            QString::fromUtf8(values[index].data(), static_cast<qsizetype>(values[index].size()));
        ++at;
        continue;
      }
    }
    filled += text[at];
  }
  return filled;
}

}  // namespace

QString GermanEngineText(std::string_view message) {
  for (const TEngineMessage& known : kMessages) {
    std::vector<std::string_view> values;
    // Values are collected afresh for each entry, so a failed match leaves nothing behind for the
    // next one.
    if (Match(message, known.Format, values)) return Fill(known.German, values);
  }
  return {};
}

QString EngineText(std::string_view message) {
  // The table is consulted only for a German window. An empty result, meaning no entry matched,
  // falls back to the engine's own text.
  if (WindowLanguage() == TLanguage::German)
    if (QString german = GermanEngineText(message); !german.isEmpty()) return german;
  return QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
}

QString EngineText(const std::exception& error) {
  // An exception's what() text takes the same path as a plain message.
  return EngineText(std::string_view(error.what()));
}

}  // namespace app
