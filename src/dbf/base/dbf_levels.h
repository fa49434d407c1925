// The engine's version codes for the four table levels. The table file decides a table's level
// from its header; the memo file takes it from the table to know which memo format to write.
#pragma once

#include <cstdint>

namespace dbf {

constexpr uint8_t kDbfVersionDBase3 = 2;
constexpr uint8_t kDbfVersionDBase4 = 3;
constexpr uint8_t kDbfVersionFoxPro = 5;
constexpr uint8_t kDbfVersionDBase7 = 6;

}  // namespace dbf
