// Small services of the operating system: sleeping, the computer's name, the local clock, a
// coarse monotonic clock and memory for large buffers.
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

// Zero-filled memory of `bytes` for a large buffer that is filled bit by bit: backed by the
// system as it is first touched, in huge pages where the system allows them, so that filling
// it takes few page faults. nullptr when the system has none. Freed with FreeLarge(memory,
// the same bytes).
void* AllocateLarge(size_t bytes);
void FreeLarge(void* memory, size_t bytes);

}  // namespace platform
