// Small services of the operating system: sleeping, the computer's name, the local clock and
// a coarse monotonic clock.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

void Sleep(uint32_t milliseconds);

// The host name, cut at `maxLength` bytes when longer (0: no limit).
std::string ComputerName(size_t maxLength = 0);

struct TSystemTime {
  int Year, Month, Day;  // Month and Day 1-based
  int Hour, Minute, Second, Milliseconds;
};

TSystemTime LocalTime();

// A monotonic clock in milliseconds, coarse (a few ms) and cheap: for deciding whether
// something read a moment ago is still fresh enough to use.
int64_t CoarseMilliseconds();

}  // namespace platform
