// A structural check of one index tag, independent of the tag's path: every page of the tree
// is read once from the file, and what is wrong is described in words. It checks that keys
// follow the tag's order, that every inner entry holds the greatest key of the subtree it
// names, that entry counts fit their pages, that all leaves lie at one depth, that no page is
// reached twice, and, for unique and primary tags, that no key appears twice. Reads only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dbf {

class TIndexFile;
class TDbfFile;

struct TTagCheck {
  std::vector<std::string> Problems;
  // The record numbers of the leaf entries in key order.
  std::vector<int32_t> RecNos;
  int32_t Depth = 0;  // levels, the root's included
  int32_t Pages = 0;
};

// Checks the current tag of `file`.
TTagCheck CheckCurrentTag(TIndexFile& file);
// What makes the current tag of `file` no tag at all: a header whose key expression or key
// length is gone. Empty when the tag is whole.
std::string LostTagDefinition(TIndexFile& file);
// Problems of the current tag of `file` against the records of `table`: a lost definition
// (LostTagDefinition, then alone), what the tree itself says (CheckCurrentTag), a key expression that does not compile, entries naming records that
// do not exist or holding a key that is not their record's, and records with no entry or
// several (deleted records leave primary tags; a unique tag keeps the first of equal keys).
std::vector<std::string> CheckTagAgainstRecords(TIndexFile& file, TDbfFile& table);

}  // namespace dbf
