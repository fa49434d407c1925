// A write-fault hook for the paged file's SetWriteFaultHook that counts the stores of an
// operation and fails the one numbered gFailAt, or ends the process (exit status kKilled) at
// the one numbered gKillAt: how the upkeep tests go through every write point of an operation.
// The test resets gStores before the operation and sets at most one of the other two.
#pragma once

#include <unistd.h>

namespace testing_util {

inline int gStores = 0;
inline int gFailAt = 0;
inline int gKillAt = 0;
inline constexpr int kKilled = 77;

inline bool CountingHook() {
  ++gStores;
  if (gStores == gKillAt) _exit(kKilled);
  return gStores != gFailAt;
}

}  // namespace testing_util
