/*
 * Each public reader first checks that the running test names its program, then builds a shell
 * command that gives an inline script and the quoted paths to a fixed interpreter. RunReader runs
 * that command and splits its output into lines, or turns a failed run into one ERROR line holding
 * all of the output. The scripts print one tab-separated line per live record, writing missing
 * values as empty text.
 */
#include "support/foreign_readers.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <sstream>

namespace testing_util {
namespace {

// The Debian interpreter: the packaged readers live in its library path.
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kPerl = "/usr/bin/perl";

// Decodes every table as latin-1, whatever its language byte says.
constexpr const char* kDbfreadScript = R"(
import sys, dbfread
table = dbfread.DBF(sys.argv[1], encoding='latin-1')
for record in table:
    print('\t'.join('' if v is None else str(v) for v in record.values()))
)";

// For a version whose low three bits are 4, reads the 48-byte descriptors from offset 68 up to the
// terminator. It repacks the name (cut to 10 bytes), the type byte and the length and decimal
// bytes into the 32-byte layout that DBFField.unpack reads. With no encoding given, the first
// printed line is the codec dbfread chose.
constexpr const char* kDbfreadCodePageScript = R"(
import sys, dbfread
from dbfread.dbf import DBFField

class Table(dbfread.DBF):
    def _read_field_headers(self, infile):
        if self.header.dbversion & 7 != 4:
            return super()._read_field_headers(infile)
        infile.seek(68)
        while True:
            raw = infile.read(48)
            if len(raw) < 48 or raw[0] == 0x0D:
                break
            name = raw[:32].split(b'\0')[0]
            field = DBFField.unpack(name[:10].ljust(11, b'\0') + raw[32:33] + bytes(4) +
                                    raw[33:35] + bytes(14))
            field.type = chr(ord(field.type))
            field.name = self._decode_text(name)
            self.field_names.append(field.name)
            self.fields.append(field)

table = Table(sys.argv[1])
print(table.encoding)
for record in table:
    print('\t'.join('' if v is None else str(v) for v in record.values()))
)";

// Skips deleted records and stops with an error when a record cannot be read.
constexpr const char* kXBaseScript = R"(
use XBase;
my $table = XBase->new($ARGV[0]) or die XBase->errstr;
for my $i (0 .. $table->last_record) {
  my ($deleted, @values) = $table->get_record($i);
  die $table->errstr unless defined $deleted;
  next if $deleted;
  print join("\t", map { defined $_ ? $_ : '' } @values), "\n";
}
)";

// With a third argument the index is passed as a file and tag pair, otherwise as the file alone.
constexpr const char* kXBaseIndexScript = R"(
use XBase;
my $table = XBase->new($ARGV[0]) or die XBase->errstr;
my $index = @ARGV > 2 ? [$ARGV[1], $ARGV[2]] : $ARGV[1];
my $cursor = $table->prepare_select_with_index($index) or die $table->errstr;
while (my @values = $cursor->fetch) {
  print join("\t", map { defined $_ ? $_ : '' } @values), "\n";
}
)";

// Single-quotes the text for the shell and turns each embedded quote into '\'' (close, escaped
// quote, reopen): it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::vector<std::string> RunReader(const std::string& command) {
  std::vector<std::string> lines;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {"ERROR: cannot start " + command};
  std::string out;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  const int status = pclose(pipe);
  // A death by signal or a nonzero exit discards the lines and returns the whole output as one
  // ERROR line.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {"ERROR: " + out};
  std::istringstream in(out);
  // getline drops each newline, so a final newline adds no empty line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

void ExpectNamedForProgram(const std::string& program) {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  if (test == nullptr) return;
  // Joins suite and test name, so the program's word may stand in either.
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  EXPECT_NE(name.find(program), std::string::npos)
      << name << " runs " << program << ": name it in the test's name, so that its CTest label "
      << "finds it";
}

std::vector<std::string> ReadWithDbfread(const std::string& table) {
  ExpectNamedForProgram("Python");
  return RunReader(std::string(kPython) + " -c " + Quoted(kDbfreadScript) + " " + Quoted(table));
}

std::vector<std::string> ReadWithDbfreadInItsCodePage(const std::string& table) {
  ExpectNamedForProgram("Python");
  return RunReader(std::string(kPython) + " -c " + Quoted(kDbfreadCodePageScript) + " " +
                   Quoted(table));
}

std::vector<std::string> ReadWithXBase(const std::string& table) {
  ExpectNamedForProgram("Perl");
  return RunReader(std::string(kPerl) + " -e " + Quoted(kXBaseScript) + " " + Quoted(table));
}

std::vector<std::string> ReadWithXBaseIndex(const std::string& table, const std::string& index,
                                            const std::string& tag) {
  ExpectNamedForProgram("Perl");
  return RunReader(std::string(kPerl) + " -e " + Quoted(kXBaseIndexScript) + " " + Quoted(table) +
                   " " + Quoted(index) + (tag.empty() ? std::string() : " " + Quoted(tag)));
}

}  // namespace testing_util
