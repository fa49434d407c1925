/*
 * Runs the command-line program through a shell pipe and returns its exit status with its stdout
 * and stderr together; Cli is RunCli with an LC_ALL assignment as its environment.
 */
#include "support/cli_runner.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

namespace testing_util {

CliResult RunCli(const std::string& arguments, const std::string& environment) {
  const char* cli = std::getenv("TABULET_CLI");
  // The assignments go before the program name, so the shell sets them for this one command only.
  const std::string command = (environment.empty() ? "" : environment + " ") +
                              std::string(cli ? cli : "tabulet-cli") + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  CliResult result{-1, ""};
  // When the shell cannot be started, the result keeps exit code -1 and empty output.
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, got);
  const int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

CliResult Cli(const std::string& arguments, const std::string& locale) {
  return RunCli(arguments, "LC_ALL=" + locale);
}

}  // namespace testing_util
