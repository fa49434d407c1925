// The manual page (man/tabulet-cli.1) and the bash completion (data/tabulet-cli.bash-completion)
// against what the program itself says in its --help: the same commands, and each command with
// the same options.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "support/cli_runner.h"
#include "support/source_dir.h"
#include "support/test_util.h"

using testing_util::Cli;
using testing_util::TempDir;

namespace {

using Words = std::set<std::string>;

const std::string kSource = TABULET_SOURCE_DIR;

// The option names in a line, -x and --long alike: a dash or two and a lower-case letter,
// at the line's start or after a blank, a comma or a quote, then letters and dashes. (Scanned
// by hand: GCC 12 warns inside std::regex at -O1.)
Words OptionsIn(const std::string& line) {
  auto letter = [](char c) { return c >= 'a' && c <= 'z'; };
  Words found;
  for (size_t at = 0; at < line.size(); ++at) {
    if (line[at] != '-') continue;
    const char before = at == 0 ? ' ' : line[at - 1];
    if (before != ' ' && before != '\t' && before != ',' && before != '"') continue;
    size_t end = at + (at + 1 < line.size() && line[at + 1] == '-' ? 2 : 1);
    if (end >= line.size() || !letter(line[end])) continue;
    while (end < line.size() && (letter(line[end]) || line[end] == '-')) ++end;
    found.insert(line.substr(at, end - at));
    at = end;
  }
  return found;
}

// What `tabulet-cli [COMMAND] --help` lists under "Options:" (or "Subcommands:").
Words HelpSection(const std::string& command, const std::string& section) {
  const std::string help = Cli(command + " --help").out;
  std::istringstream lines(help);
  Words found;
  bool inside = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] != ' ') {
      inside = line == section + ":";
      continue;
    }
    if (!inside) continue;
    const std::string first = line.substr(2, line.find(' ', 2) - 2);
    if (section == "Subcommands")
      found.insert(first);
    else
      found.merge(OptionsIn(first));
  }
  return found;
}

// The page's commands (.SS under COMMANDS) with the options of their .TP entries; the
// options of the OPTIONS section under "", the commands' examples under "examples".
std::map<std::string, Words> PageOptions() {
  std::ifstream page(kSource + "/man/tabulet-cli.1");
  std::map<std::string, Words> options;
  std::string section, command;
  bool entry = false;
  for (std::string line; std::getline(page, line);) {
    // \- is a plain hyphen in the page.
    for (size_t at; (at = line.find("\\-")) != std::string::npos;) line.erase(at, 1);
    if (line.starts_with(".SH ")) {
      section = line.substr(4);
      command = section == "OPTIONS" ? "" : "-";
    } else if (section == "COMMANDS" && line.starts_with(".SS ")) {
      command = line.substr(4);
      options[command];
    } else if (line == ".TP") {
      entry = true;
      continue;
    } else if (entry && command != "-") {
      options[command].merge(OptionsIn(line));
    } else if (section == "EXAMPLES" && line.starts_with(".B ")) {
      const size_t at = line.find("tabulet-cli ");
      if (at != std::string::npos) {
        const size_t start = at + 12;
        size_t end = start;
        while (end < line.size() && line[end] >= 'a' && line[end] <= 'z') ++end;
        if (end > start) options["examples"].insert(line.substr(start, end - start));
      }
    }
    entry = false;
  }
  return options;
}

// Runs a bash script with the completion loaded and the program's folder first in PATH; the
// words it prints, one a line.
Words Complete(const std::string& words, int cursor, const std::string& folder = ".") {
  const std::filesystem::path cli = std::getenv("TABULET_CLI");
  const std::string script = "cd '" + folder + "' && PATH='" + cli.parent_path().string() +
                             "':$PATH bash -c '. " + kSource +
                             "/data/tabulet-cli.bash-completion; COMP_WORDS=(" + words +
                             "); COMP_CWORD=" + std::to_string(cursor) +
                             "; _tabulet_cli; printf \"%s\\n\" \"${COMPREPLY[@]}\"'";
  FILE* pipe = popen(script.c_str(), "r");
  std::string out;
  char buffer[4096];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
  pclose(pipe);
  Words found;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) found.insert(line);
  return found;
}

TEST(ManualPage, NamesEveryCommandAndOptionTheProgramHasAndNoOther) {
  const Words commands = HelpSection("", "Subcommands");
  ASSERT_FALSE(commands.empty());
  std::map<std::string, Words> page = PageOptions();
  EXPECT_EQ(page[""], HelpSection("", "Options"));
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    // Every command's -h/--help is said once, for all of them.
    Words program = HelpSection(command, "Options");
    program.erase("-h");
    program.erase("--help");
    EXPECT_FALSE(program.empty());
    EXPECT_EQ(page[command], program);
    EXPECT_TRUE(page["examples"].contains(command)) << "no example";
  }
  Words pageCommands;
  for (const auto& [name, options] : page)
    if (name != "" && name != "examples") pageCommands.insert(name);
  EXPECT_EQ(pageCommands, commands);
}

TEST(BashCompletion, OffersTheCommandsAndEachCommandsOptions) {
  const Words commands = HelpSection("", "Subcommands");
  EXPECT_EQ(Complete("tabulet-cli ''", 1), commands);
  EXPECT_EQ(Complete("tabulet-cli -", 1), HelpSection("", "Options"));
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    EXPECT_EQ(Complete("tabulet-cli " + command + " table.dbf -", 3),
              HelpSection(command, "Options"));
  }
  EXPECT_EQ(Complete("tabulet-cli dump --format ''", 3), (Words{"jsonl", "csv", "sql"}));
}

TEST(BashCompletion, OffersTablesForTheTableAndTheIndexTagsAfterTag) {
  TempDir dir;
  for (const char* name : {"kunden.dbf", "ALT.DBF", "notiz.txt", "kunden.mdx.bak"})
    testing_util::WriteText(dir.File(name), "");
  std::filesystem::create_directory(dir.File("archiv"));
  EXPECT_EQ(Complete("tabulet-cli info ''", 2, dir.Path()),
            (Words{"kunden.dbf", "ALT.DBF", "archiv"}));
  // After the table, an option's value is nothing the completion knows.
  EXPECT_EQ(Complete("tabulet-cli dump --filter '' kunden.dbf", 3, dir.Path()), Words{});

  const std::string table = dir.File("orte.dbf");
  ASSERT_EQ(Cli("create " + table + " --level 4 --field name:C:10 --field ort:C:10").exitCode, 0);
  ASSERT_EQ(Cli("index " + table + " --create NAMEN --expr NAME").exitCode, 0);
  ASSERT_EQ(Cli("index " + table + " --create ORTE --expr 'UPPER(ORT)'").exitCode, 0);
  EXPECT_EQ(Complete("tabulet-cli index orte.dbf --tag ''", 4, dir.Path()),
            (Words{"NAMEN", "ORTE"}));
  // The table may follow the option.
  EXPECT_EQ(Complete("tabulet-cli index --tag O orte.dbf", 3, dir.Path()), Words{"ORTE"});
  // A key to search for is the user's to type; "-" reads them from standard input.
  EXPECT_EQ(Complete("tabulet-cli index orte.dbf --tag ORTE --seek ''", 6, dir.Path()),
            Words{"-"});
}

}  // namespace
