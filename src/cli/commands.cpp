/*
 * Registers every tabulet-cli subcommand on one CLI11 app by calling each command file's
 * registration function in turn.
 */
#include "cli/commands.h"

namespace cli {

void AddCommands(CLI::App& app) {
  AddInfoCommand(app);
  AddDumpCommand(app);
  AddCreateCommand(app);
  AddAppendCommand(app);
  AddExportCommand(app);
  AddEditCommands(app);
  AddIndexCommand(app);
  AddMaintenanceCommands(app);
}

}  // namespace cli
