// The header line `dump` writes before the records: the table's file, level, version byte,
// language driver, code page, counts, lengths and field descriptions. `append` skips exactly
// this line, and only a line of exactly this shape, so that a record whose fields happen to
// be named like the header's keys is still appended.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "dbf/table/dbf_dbffile.h"

namespace cli {

// The header object for the open table read from `path`, its keys in their written order.
nlohmann::ordered_json DumpHeader(const std::string& path, dbf::TDbfFile& table);

// True when `line` has exactly the header's keys, each holding a value of the header's kind.
bool IsDumpHeader(const nlohmann::json& line);

}  // namespace cli
