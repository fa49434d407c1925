// The reading subcommands' way through the table component, for --filter and --show-deleted:
// the table opened read-only as the window opens it, deleted records shown on request, and
// the filter text applied as the component's filter (string fields trimmed and translated to
// the ANSI code page, comparisons ignoring case). The text arrives as UTF-8 and is converted
// to the ANSI code page first, so that its literals compare with the translated fields.
#pragma once

#include <memory>
#include <string>

#include "dbf/dbf.h"

namespace cli {

// Opens `path` (relative to the current folder) read-only through the component. Throws the
// engine's errors, "Invalid DBF file." for a table the engine declines, and UsageError naming
// the problem when the filter does not compile or is not logical.
std::unique_ptr<dbf::TDbf> OpenTableComponent(const std::string& path, bool showDeleted,
                                              const std::string& utf8Filter);

}  // namespace cli
