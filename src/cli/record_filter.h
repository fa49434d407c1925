// The reading subcommands' way through the table component, for --filter and --show-deleted:
// the table opened read-only as the window opens it, deleted records shown on request, and
// the filter text applied as the component's filter (string fields trimmed and compared in
// the ANSI code page, ignoring case; the filter's UTF-8 is converted to that page). Field
// texts are kept in the table's code page, not translated to the locale's ANSI page (which
// may lack their characters): readers of field texts convert from DbfFile()->UseCodePage().
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "cli/table_reader.h"
#include "dbf/component/dbf.h"

namespace cli {

// Opens the table at `path` (relative to the current folder) through the component, its texts
// kept in the table's code page (or `codePage`, when not 0); `prepare` sets what else the
// caller needs before the open. "Invalid DBF file." for a table the engine declines.
std::unique_ptr<dbf::TDbf> OpenComponent(const std::string& path, int codePage,
                                         const std::function<void(dbf::TDbf&)>& prepare);

// Opens `path` (relative to the current folder) read-only through the component. Throws the
// engine's errors, "Invalid DBF file." for a table the engine declines, and UsageError naming
// the problem when the filter does not compile or is not logical.
std::unique_ptr<dbf::TDbf> OpenTableComponent(const std::string& path, bool showDeleted,
                                              const std::string& utf8Filter,
                                              const TReadOptions& options = {});

}  // namespace cli
