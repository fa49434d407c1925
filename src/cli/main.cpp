// tabulet-cli: the table engine from the command line.
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>

#include "cli/commands.h"

namespace {

int Run(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
    if (app.get_subcommands().empty()) std::fputs(app.help().c_str(), stdout);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    return code == 0 ? 0 : 2;
  } catch (const cli::UsageError& error) {
    std::fprintf(stderr, "tabulet-cli: %s\n", error.what());
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tabulet-cli: %s\n", error.what());
    return 1;
  }
  return 0;
}

// Whatever a command wrote must have reached standard output: a full disk or a closed pipe is
// a failure, not a success.
int CheckOutput(int code) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int error = errno;
  std::cout.flush();
  // A command that failed has said why already.
  if (code != 0 || (flushed && !std::ferror(stdout) && !std::cout.fail())) return code;
  std::fprintf(stderr, "tabulet-cli: cannot write the output%s%s\n", error != 0 ? ": " : "",
               error != 0 ? std::strerror(error) : "");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit makes a write fail like a full disk (EFBIG), which the engine reports
  // and takes back; the signal's default would end the process half-way through instead.
  std::signal(SIGXFSZ, SIG_IGN);
  CLI::App app{"Zorvik Tabulet - read, write and export dBASE-family tables"};
  app.set_version_flag("--version", std::string("tabulet-cli ") + TABULET_VERSION);
  app.require_subcommand(0, 1);
  cli::AddCommands(app);
  return CheckOutput(Run(app, argc, argv));
}
