/*
 * POSIX calls for sleeping, the host name, the local time split into fields, and a coarse
 * monotonic millisecond count, with no shared state.
 */
#include "platform/system.h"

#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

void Sleep(uint32_t milliseconds) {
  struct timespec wait {
    static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L
  };
  // When a signal interrupts it, nanosleep writes the time still left into `wait`, so the loop
  // sleeps only the remainder; other errors end the wait.
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

std::string ComputerName(size_t maxLength) {
  char name[256] = {};
  // Passing one byte less than the buffer keeps a terminating zero even when a long name comes
  // back cut.
  if (gethostname(name, sizeof name - 1) != 0) return std::string();
  std::string result(name);
  if (maxLength != 0 && result.size() > maxLength) result.resize(maxLength);
  return result;
}

TSystemTime LocalTime() {
  struct timeval now;
  gettimeofday(&now, nullptr);
  struct tm parts;
  localtime_r(&now.tv_sec, &parts);
  // struct tm counts years from 1900 and months from 0; microseconds truncate to milliseconds,
  // 999999 giving 999.
  return TSystemTime{parts.tm_year + 1900,
                     parts.tm_mon + 1,
                     parts.tm_mday,
                     parts.tm_hour,
                     parts.tm_min,
                     parts.tm_sec,
                     static_cast<int>(now.tv_usec / 1000)};
}

int64_t CoarseMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  // 2 s and 5600000 ns give 2005 ms.
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace platform
