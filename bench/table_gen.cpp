/*
 * Generates benchmark dBASE tables directly as bytes. WriteBenchTable takes a level's version and
 * language bytes, a field list and optionally a memo file, writes the header, then fills each
 * record from a linear congruential generator with a fixed seed, so equal arguments give equal
 * files. Records collect in a buffer of about 1 MiB that is flushed in chunks, while MemoWriter
 * buffers memo blocks the same way and patches its header last. BenchTablePath caches one file per
 * level and record count in the temp folder, and BenchRecordCount lets an environment variable
 * change the count.
 */
#include "bench/table_gen.h"

#include <fmt/format.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/byte_order.h"

namespace bench {
namespace {

// One column: its name, dBASE type letter, byte width in the record and decimal places.
struct Field {
  const char* name;
  char type;
  int length, decimals;
};

// A record is 1 + 20 + 10 + 12 + 8 + 1 = 52 bytes, the leading 1 being the deletion flag.
constexpr Field kCommonFields[] = {{"NAME", 'C', 20, 0},
                                   {"QTY", 'N', 10, 0},
                                   {"PRICE", 'N', 12, 2},
                                   {"DAY", 'D', 8, 0},
                                   {"OK", 'L', 1, 0}};
// Used instead of the common fields, never together with them: 1 + 30 + 20 + 10 + 12 + 8 + 1 = 82
// bytes per record.
constexpr Field kEuropeanFields[] = {{"NAME", 'C', 30, 0},  {"CITY", 'C', 20, 0},
                                     {"QTY", 'N', 10, 0},   {"PRICE", 'N', 12, 2},
                                     {"DAY", 'D', 8, 0},    {"OK", 'L', 1, 0}};
// Appended after the common fields at level 7 only, giving 72-byte records.
constexpr Field kDBase7Fields[] = {{"ID", 'I', 4, 0}, {"RATE", 'O', 8, 0}, {"STAMP", '@', 8, 0}};
constexpr size_t kWriteChunk = 1 << 20;
// 1 January 2000 as a day number (1 January 0001 is day 1).
constexpr int64_t kDay2000 = 730120;

// The version byte goes to header offset 0 and the language byte to offset 29; dBase7 selects the
// longer header and descriptors.
struct Level {
  uint8_t versionByte, languageId;
  bool dBase7;
};

// Any level outside 3, 4, 7 and 25 throws.
Level LevelOf(int level) {
  switch (level) {
    case 3:
      return {0x03, 0x00, false};
    case 4:
      return {0x03, 0x57, false};
    case 25:
      return {0x05, 0x03, false};
    case 7:
      return {0x04, 0x00, true};
    default:
      throw std::runtime_error(fmt::format("unknown table level {}", level));
  }
}

// Names and cities as a European customer table holds them: umlauts, ß, accents, names with
// particles, apostrophes and hyphens, a few in capitals. Every character is one that both
// Windows 1252 and DOS 437 have.
constexpr const char* kSurnames[] = {
    "Müller",  "Größer",   "Schröder", "Weiß",     "Bäcker",  "Özdemir",   "García",
    "Martínez", "François", "Dupré",   "López",    "Ibáñez",  "Münch",     "van der Berg",
    "de la Peña", "O'Brien", "Ångström", "Hansen", "Köhler",  "Straßer",   "Jäger",
    "Fuß",     "MÜLLER",   "GRÖSSER",  "Björk",    "Núñez",   "Gonçalves", "Ménard",
    "Lefèvre", "Étienne",  "Übel",     "Ärger",    "Meyer",   "Meier",     "Mayer",
    "Schmidt", "Schmitt",  "Müller-Lüdenscheid", "zur Mühlen", "von Haß", "Cañete", "Vögele",
    "Brühl",   "Krüger",   "Kruger",   "Jäckel", "Blümel",  "Fähnrich",  "Hoëlle",
    "Dvorák",  "Çelik",    "Sahín",    "Peña",     "Peters",  "Petersen",  "Pétursson"};
constexpr const char* kFirstNames[] = {
    "Inés",  "Jürgen", "Zoë",   "Anaïs", "Björn",  "Sören", "José",   "Chloé", "Hélène",
    "Jörg",  "Günter", "Renée", "André", "Angèle",  "Maëlle", "Françoise", "Uwe", "Anna",
    "ANNA",  "anna",   "Lukas", "Lukáš", "Éric",   "Mónica", "Ülkü",  "Ömer",  "Ævar"};
constexpr const char* kCities[] = {
    "Köln",   "München",  "Zürich",  "Genève", "Málaga",  "Düsseldorf", "Göteborg",
    "Besançon", "Nürnberg", "Århus", "Córdoba", "Linköping", "Gießen", "Saint-Étienne",
    "Wien",   "Fürth",    "Lübeck",  "Königsberg", "A Coruña", "Tromsö"};

// UTF-8 text as Windows 1252 (Latin-1 for the letters above) or DOS 437 bytes; a character
// the code page lacks becomes '?'.
std::string Encode(const std::string& utf8, bool dos437) {
  // DOS 437 bytes of the Latin-1 characters from U+00C0 on; 0 where it has none.
  static constexpr uint8_t k437[64] = {
      0,    0,    0,    0,    0x8E, 0x8F, 0x92, 0x80, 0,    0x90, 0,    0,    0,    0,    0,    0,
      0,    0xA5, 0,    0,    0,    0,    0x99, 0,    0,    0,    0,    0,    0x9A, 0,    0,    0xE1,
      0x85, 0xA0, 0x83, 0,    0x84, 0x86, 0x91, 0x87, 0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B,
      0,    0xA4, 0x95, 0xA2, 0x93, 0,    0x94, 0,    0,    0x97, 0xA3, 0x96, 0x81, 0,    0,    0x98};
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<uint8_t>(utf8[i]);
    uint32_t code = c;
    // Only two-byte sequences are combined: five bits from the lead byte, six from the next; e.g.
    // ü as C3 BC gives (3 << 6) | 0x3C = 0xFC. A lead byte at the very end is kept as its own
    // value.
    if (c >= 0xC0 && i + 1 < utf8.size()) {
      code = (uint32_t(c & 0x1F) << 6) | (static_cast<uint8_t>(utf8[++i]) & 0x3F);
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code >= 0xC0 && code <= 0xFF) {
      // Windows 1252 keeps the Latin-1 code point as the byte; DOS 437 looks it up, a 0 entry
      // meaning the page lacks the letter.
      const uint8_t byte = dos437 ? k437[code - 0xC0] : static_cast<uint8_t>(code);
      out += byte != 0 ? static_cast<char>(byte) : '?';
    } else {
      out += '?';
    }
  }
  return out;
}

std::vector<std::string> Encoded(const char* const* texts, size_t count, bool dos437) {
  std::vector<std::string> out;
  for (size_t i = 0; i < count; ++i) out.push_back(Encode(texts[i], dos437));
  return out;
}

std::vector<Field> FieldsOf(const Level& level, bool european) {
  if (european) return std::vector<Field>(std::begin(kEuropeanFields), std::end(kEuropeanFields));
  std::vector<Field> fields(std::begin(kCommonFields), std::end(kCommonFields));
  if (level.dBase7) fields.insert(fields.end(), std::begin(kDBase7Fields), std::end(kDBase7Fields));
  return fields;
}

std::vector<uint8_t> Header(const Level& level, const std::vector<Field>& fields, int32_t records,
                            int recordLength) {
  // Level 4 with five fields needs 32 + 5 * 32 + 1 = 193 bytes, the 1 holding the 0x0D terminator.
  const size_t mainSize = level.dBase7 ? 68 : 32;
  const size_t descriptorSize = level.dBase7 ? 48 : 32;
  std::vector<uint8_t> header(mainSize + fields.size() * descriptorSize + 1, 0);
  header[0] = level.versionByte;
  header[1] = 126;  // 2026-01-01
  header[2] = 1;
  header[3] = 1;
  // Record count at offset 4, header size at 8 and record length at 10, all little-endian.
  platform::PutLE32(&header[4], static_cast<uint32_t>(records));
  platform::PutLE16(&header[8], static_cast<uint16_t>(header.size()));
  platform::PutLE16(&header[10], static_cast<uint16_t>(recordLength));
  header[29] = level.languageId;
  if (level.dBase7) std::memcpy(&header[32], "DBWINUS0", 8);
  uint8_t* descriptor = header.data() + mainSize;
  for (const Field& field : fields) {
    // Names are copied without a terminator; the following bytes stay zero from the initial fill.
    // Type, length and decimals take one byte each.
    std::memcpy(descriptor, field.name, std::strlen(field.name));
    descriptor[level.dBase7 ? 32 : 11] = static_cast<uint8_t>(field.type);
    descriptor[level.dBase7 ? 33 : 16] = static_cast<uint8_t>(field.length);
    descriptor[level.dBase7 ? 34 : 17] = static_cast<uint8_t>(field.decimals);
    descriptor += descriptorSize;
  }
  *descriptor = 0x0D;
  return header;
}

// Right-aligns `text` in `width` bytes at `out`, blank-padded.
void PutRight(uint8_t* out, int width, const std::string& text) {
  // A longer text keeps its first `width` bytes; "42" in width 10 becomes eight blanks then "42".
  std::memset(out, ' ', static_cast<size_t>(width));
  const size_t length = std::min(text.size(), static_cast<size_t>(width));
  std::memcpy(out + width - length, text.data(), length);
}

struct EuropeanTexts {
  std::vector<std::string> Surnames, FirstNames, Cities;
};

// Text and numbers are written as blank-padded characters, while 'I', 'O' and '@' are written as
// big-endian binary.
void PutField(uint8_t* out, const Field& field, int32_t recNo, uint32_t random,
              const EuropeanTexts* european) {
  switch (field.type) {
    case 'C': {
      if (european != nullptr) {
        const auto& texts = *european;
        // The low four bits are dropped; the surname uses r, the first name r / 64 and the number
        // r / 4096, so the parts come from different bits. Text longer than the field is cut at
        // its width.
        const uint32_t r = random >> 4;
        const std::string text =
            std::strcmp(field.name, "CITY") == 0
                ? texts.Cities[r % texts.Cities.size()]
                : fmt::format("{}, {} {}", texts.Surnames[r % texts.Surnames.size()],
                              texts.FirstNames[(r / 64) % texts.FirstNames.size()],
                              (r / 4096) % 100000);
        std::memset(out, ' ', static_cast<size_t>(field.length));
        std::memcpy(out, text.data(), std::min(text.size(), static_cast<size_t>(field.length)));
        break;
      }
      std::memset(out, ' ', static_cast<size_t>(field.length));
      // Record 42 with random % 1000 == 7 gives "Name 0000042 7", left-aligned in the field.
      const std::string name = fmt::format("Name {:07} {}", recNo, random % 1000);
      std::memcpy(out, name.data(), std::min(name.size(), static_cast<size_t>(field.length)));
      break;
    }
    case 'N':
      PutRight(out, field.length,
               field.decimals ? fmt::format("{:.2f}", (int64_t(random % 2000000) - 1000000) / 100.0)
                              : fmt::format("{}", int64_t(random) - 2000000000));
      break;
    case 'D': {
      // Days stop at 28, so every date is valid; years run from 1950 to 2019, written as YYYYMMDD.
      const int month = 1 + int(random % 12), day = 1 + int((random >> 8) % 28);
      const std::string date = fmt::format("{:04}{:02}{:02}", 1950 + int(random % 70), month, day);
      std::memcpy(out, date.data(), 8);
      break;
    }
    case 'L':
      *out = (random & 1) ? 'T' : 'F';
      break;
    case 'I':
      // Flipping the sign bit makes the big-endian bytes compare, as unsigned, in signed order;
      // record 1 is stored as 80 00 00 01.
      platform::PutBE32(out, static_cast<uint32_t>(recNo) ^ 0x80000000u);
      break;
    case 'O': {
      const double value = (int64_t(random) - 2000000000) / 1000.0;
      uint64_t bits = std::bit_cast<uint64_t>(value);
      // Non-negative values get the sign bit set and negative ones all bits inverted, so a plain
      // byte comparison again follows numeric order.
      platform::PutBE64(out, value >= 0 ? bits | (uint64_t(1) << 63) : ~bits);
      break;
    }
    case '@': {
      // Milliseconds on the day numbering of kDay2000: a day up to 9000 days from 2000 plus a
      // second of that day; both remainders 0 give 730120 * 86400000 = 63,082,368,000,000. The
      // double's bits are stored without any order mapping.
      const double stamp = double((kDay2000 + random % 9000) * 86400000 + (random % 86400) * 1000);
      platform::PutBE64(out, std::bit_cast<uint64_t>(stamp));
      break;
    }
  }
}

// Writes memo texts into a dBASE IV .dbt (512-byte blocks, each memo headed FF FF 08 00 and
// its length with the head) or a FoxPro .fpt (64-byte blocks after a 512-byte header, each
// memo headed by its type 1 and its length, big-endian).
class MemoWriter {
 public:
  // FoxPro's 512-byte header fills 64-byte blocks 0 to 7, so its first memo goes to block 8; a
  // .dbt's goes to block 1.
  MemoWriter(const std::string& path, bool foxPro)
      : FFile(std::fopen(path.c_str(), "wb"), std::fclose),
        FFoxPro(foxPro),
        FBlockSize(foxPro ? 64 : 512),
        FNextBlock(foxPro ? 512 / 64 : 1) {
    if (!FFile) throw std::runtime_error("cannot create " + path);
    // These zero bytes go out with the first flush, and Finish overwrites them in place.
    FBytes.assign(512, 0);  // the header, written again at the end
  }

  // Appends a memo; returns its block number.
  uint32_t Add(const std::string& text) {
    const uint32_t block = FNextBlock;
    std::vector<uint8_t> head(8);
    if (FFoxPro) {
      platform::PutBE32(&head[0], 1);
      platform::PutBE32(&head[4], static_cast<uint32_t>(text.size()));
    } else {
      head = {0xFF, 0xFF, 0x08, 0x00, 0, 0, 0, 0};
      platform::PutLE32(&head[4], static_cast<uint32_t>(text.size() + 8));
    }
    FBytes.insert(FBytes.end(), head.begin(), head.end());
    FBytes.insert(FBytes.end(), text.begin(), text.end());
    // Head and text are padded to whole blocks: a 600-byte .dbt text needs (8 + 600 + 511) / 512 =
    // 2 blocks, followed by 416 zero bytes.
    const size_t blocks = (8 + text.size() + FBlockSize - 1) / FBlockSize;
    FBytes.resize(FBytes.size() + blocks * FBlockSize - 8 - text.size(), 0);
    FNextBlock += static_cast<uint32_t>(blocks);
    if (FBytes.size() >= kWriteChunk) Write();
    return block;
  }

  // Must run after the last Add: it flushes the buffer, then seeks back to write the next free
  // block at offset 0 and the block size (offset 6 big-endian for FoxPro, offset 20 little-endian
  // for dBASE).
  void Finish() {
    Write();
    uint8_t header[8] = {};
    if (FFoxPro) {
      platform::PutBE32(header, FNextBlock);
      platform::PutBE16(header + 6, static_cast<uint16_t>(FBlockSize));
    } else {
      platform::PutLE32(header, FNextBlock);
    }
    bool ok = std::fseek(FFile.get(), 0, SEEK_SET) == 0 &&
              std::fwrite(header, 1, sizeof header, FFile.get()) == sizeof header;
    if (!FFoxPro) {
      uint8_t blockSize[2];
      platform::PutLE16(blockSize, static_cast<uint16_t>(FBlockSize));
      ok = ok && std::fseek(FFile.get(), 20, SEEK_SET) == 0 &&
           std::fwrite(blockSize, 1, 2, FFile.get()) == 2;
    }
    // fflush brings out buffered write errors here; FFile's deleter closes the file.
    if (!ok || std::fflush(FFile.get()) != 0) throw std::runtime_error("cannot write a memo file");
  }

 private:
  void Write() {
    if (std::fwrite(FBytes.data(), 1, FBytes.size(), FFile.get()) != FBytes.size())
      throw std::runtime_error("cannot write a memo file");
    FBytes.clear();
  }

  std::unique_ptr<FILE, int (*)(FILE*)> FFile;
  bool FFoxPro;
  size_t FBlockSize;
  uint32_t FNextBlock;
  std::vector<uint8_t> FBytes;
};

// A memo text of varied length, with umlauts and line breaks; empty for every tenth record.
std::string MemoText(int32_t recNo, uint32_t random) {
  // Records 10, 20, 30 and so on get no memo, which leaves their NOTE field blank.
  if (recNo % 10 == 0) return "";
  std::string text;
  // Between 1 and 12 lines; the escaped bytes are already single-byte text and skip Encode.
  const int lines = 1 + static_cast<int>(random % 12);
  for (int i = 0; i < lines; ++i)
    text += fmt::format(
        "Zeile {} der Notiz {}: Gr\xFC\xDF"
        "e, \"{}\"\r\n",
        i + 1, recNo, random % 1000);
  return text;
}

}  // namespace

void WriteBenchTable(const std::string& path, int levelNumber, int32_t records, bool withMemo,
                     int europeanDriver) {
  Level level = LevelOf(levelNumber);
  std::unique_ptr<EuropeanTexts> european;
  // A nonzero driver selects the European fields and replaces the language byte; only 0x1B picks
  // DOS 437 encoding, and any other value picks Windows 1252.
  if (europeanDriver != 0) {
    if (levelNumber != 3 && levelNumber != 4)
      throw std::runtime_error("European names are written at level 3 or 4");
    level.languageId = static_cast<uint8_t>(europeanDriver);
    const bool dos437 = europeanDriver == 0x1B;
    european = std::make_unique<EuropeanTexts>(EuropeanTexts{
        Encoded(kSurnames, std::size(kSurnames), dos437),
        Encoded(kFirstNames, std::size(kFirstNames), dos437),
        Encoded(kCities, std::size(kCities), dos437)});
  }
  std::vector<Field> fields = FieldsOf(level, europeanDriver != 0);
  std::unique_ptr<MemoWriter> memo;
  if (withMemo) {
    // A memo table replaces the version byte and adds a 10-byte NOTE field holding the memo's
    // block number.
    if (levelNumber != 4 && levelNumber != 25)
      throw std::runtime_error("memo tables are made at level 4 or 25");
    const bool foxPro = levelNumber == 25;
    level.versionByte = foxPro ? 0xF5 : 0x8B;
    fields.push_back({"NOTE", 'M', 10, 0});
    // When the path has no '.', rfind gives npos and the whole path becomes the stem.
    const std::string stem = path.substr(0, path.rfind('.'));
    memo = std::make_unique<MemoWriter>(stem + (foxPro ? ".fpt" : ".dbt"), foxPro);
  }
  // Starts at 1 for the deletion flag: the common fields give 52, or 62 with NOTE.
  int recordLength = 1;
  for (const Field& field : fields) recordLength += field.length;

  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!file) throw std::runtime_error("cannot create " + path);
  const std::vector<uint8_t> header = Header(level, fields, records, recordLength);
  bool ok = std::fwrite(header.data(), 1, header.size(), file.get()) == header.size();

  std::vector<uint8_t> chunk;
  // A record is added only while the chunk is below kWriteChunk, so the chunk never outgrows this
  // reserve and `record` stays valid.
  chunk.reserve(kWriteChunk + static_cast<size_t>(recordLength));
  uint32_t random = 12345;
  for (int32_t recNo = 1; recNo <= records && ok; ++recNo) {
    const size_t start = chunk.size();
    chunk.resize(start + static_cast<size_t>(recordLength));
    uint8_t* record = chunk.data() + start;
    // Every 97th record is marked deleted; 1,000,000 records give 10,309, still counted in the
    // header.
    record[0] = recNo % 97 == 0 ? '*' : ' ';
    int offset = 1;
    for (const Field& field : fields) {
      // The generator advances once per field in field order, so changing the fields changes every
      // later value.
      random = random * 1664525u + 1013904223u;
      if (field.type == 'M') {
        const std::string text = MemoText(recNo, random);
        PutRight(record + offset, field.length,
                 text.empty() ? "" : std::to_string(memo->Add(text)));
      } else {
        PutField(record + offset, field, recNo, random, european.get());
      }
      offset += field.length;
    }
    // The last record flushes the rest; with zero records only the header and the end byte are
    // written.
    if (chunk.size() >= kWriteChunk || recNo == records) {
      ok = std::fwrite(chunk.data(), 1, chunk.size(), file.get()) == chunk.size();
      chunk.clear();
    }
  }
  if (memo) memo->Finish();
  ok = ok && std::fputc(0x1A, file.get()) != EOF;
  if (!ok || std::fflush(file.get()) != 0) throw std::runtime_error("cannot write " + path);
}

int32_t BenchRecordCount(int32_t fallback) {
  // When the variable is unset the fallback is used; std::atoi gives 0 for text that is not a
  // number.
  const char* text = std::getenv("TABULET_BENCH_RECORDS");
  return text ? std::atoi(text) : fallback;
}

std::string TempFile(const std::string& name) {
  return (std::filesystem::temp_directory_path() / name).string();
}

const std::string& BenchTablePath(int level, int32_t records) {
  static std::map<std::pair<int, int32_t>, std::string> paths;
  // std::map references stay valid across insertions, so the returned reference outlives later
  // calls.
  std::string& path = paths[{level, records}];
  if (path.empty()) {
    path = TempFile(fmt::format("tabulet-bench-{}-{}.dbf", level, records));
    // An existing file of that name is reused as it is; later calls in the process skip even this
    // check.
    if (!std::filesystem::exists(path)) WriteBenchTable(path, level, records);
  }
  return path;
}

}  // namespace bench
