// Guards a table against an export that would write its page over one of the table's own
// files: the table file itself, or a companion file in its folder (memo .dbt/.fpt, production
// index .mdx, found without regard to ASCII case). Files that exist are compared by identity
// (device and inode), so hard links, symbolic links and other spellings of a path are seen
// through; a page that does not exist yet is compared by name within the table's folder.
// Reads directory entries and file status only; nothing is created or changed.
#pragma once

#include <string>

namespace exporter {

// The path of the table's file that writing a page at `pagePath` would replace; empty when
// the page is none of them.
std::string TableFileReplacedBy(const std::string& pagePath, const std::string& tablePath);

}  // namespace exporter
