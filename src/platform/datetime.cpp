/*
 * Converts between calendar dates and times and TDateTime values, whose whole part counts days
 * with 30 December 1899 as 0 and whose fractional part is the time of day. It also converts to and
 * from day numbers and millisecond timestamps offset by kDateDelta. The two unnamed-namespace
 * helpers do the calendar arithmetic in 400-year eras of 146097 days. Encoding checks ranges
 * before calling them; decoding clamps out-of-range input.
 */
#include "platform/datetime.h"

#include <cmath>

namespace platform {
namespace {

// Days since 1 March of year 0 for a civil date (Howard Hinnant's algorithm), shifted so that
// 30 December 1899 is 0.
int64_t DaysFromCivil(int64_t year, int month, int day) {
  // Counting years from March puts the leap day at the end of a year, so January and February
  // count in the year before.
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  // Months count from March as 0, and (153*m+2)/5 gives the days before that month: for June, m=3
  // and (459+2)/5=92, which is 31+30+31.
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // Subtracting 719468 would make 1970-01-01 day 0; adding 25569 moves day 0 to 1899-12-30.
  return era * 146097 + dayOfEra - 719468 + 25569;  // 25569: 1899-12-30 to 1970-01-01
}

void CivilFromDays(int64_t days, int& year, int& month, int& day) {
  days += 719468 - 25569;
  // Subtracting 146096 before dividing rounds negative day counts down to the earlier era, not
  // toward zero.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  // January and February (monthIndex 10 and 11) belong to the next calendar year.
  year = static_cast<int>(yearOfEra + era * 400 + (month <= 2));
}

}  // namespace

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    return false;
  result = static_cast<TDateTime>(DaysFromCivil(year, month, day));
  return true;
}

bool TryIsoTextToDate(std::string_view text, TDateTime& result) {
  // Accepts only "YYYY-MM-DD" or "YYYYMMDD". Digits that parse but name no real day, such as day
  // 31 of a 30-day month, fail in TryEncodeDate.
  const bool dashed = text.size() == 10 && text[4] == '-' && text[7] == '-';
  if (!dashed && text.size() != 8) return false;
  int parts[3] = {0, 0, 0};
  const int lengths[3] = {4, 2, 2};
  size_t at = 0;
  for (int part = 0; part < 3; ++part) {
    for (int i = 0; i < lengths[part]; ++i, ++at) {
      if (text[at] < '0' || text[at] > '9') return false;
      parts[part] = parts[part] * 10 + (text[at] - '0');
    }
    // Steps over the dash after the year and after the month.
    if (dashed && part < 2) ++at;
  }
  return TryEncodeDate(parts[0], parts[1], parts[2], result);
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& result) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      millisecond < 0 || millisecond > 999)
    return false;
  // A day is 86,400,000 ms, so 12:00:00.000 gives 0.5.
  result = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond) / 86400000.0;
  return true;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  const double whole = std::trunc(value);
  // Whole parts beyond 4 million days decode as 0/0/0 instead of being converted.
  if (!std::isfinite(whole) || std::fabs(whole) > 4.0e6) {
    year = month = day = 0;
    return;
  }
  CivilFromDays(static_cast<int64_t>(whole), year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond) {
  // The sign is dropped, so -1.25 decodes as 06:00.
  double fraction = std::fabs(value - std::trunc(value));
  if (!std::isfinite(fraction)) fraction = 0;
  int64_t ms = static_cast<int64_t>(std::llround(fraction * 86400000.0));
  // Rounding a fraction close to 1 can reach a whole day, so it is kept at 23:59:59.999.
  if (ms >= 86400000) ms = 86399999;
  hour = static_cast<int>(ms / 3600000);
  minute = static_cast<int>(ms / 60000 % 60);
  second = static_cast<int>(ms / 1000 % 60);
  millisecond = static_cast<int>(ms % 1000);
}

int32_t DateTimeToDayNumber(TDateTime value) {
  return static_cast<int32_t>(std::trunc(value)) + kDateDelta;
}

TDateTime DayNumberToDateTime(int32_t dayNumber) {
  return static_cast<TDateTime>(dayNumber - kDateDelta);
}

double DateTimeToBDETimeStamp(TDateTime value) {
  const double days = std::trunc(value) + kDateDelta;
  const double milliseconds = std::round(std::fabs(value - std::trunc(value)) * kMSecsPerDay);
  return days * kMSecsPerDay + milliseconds;
}

TDateTime BDETimeStampToDateTime(double timeStamp) {
  const double rounded = std::round(timeStamp);
  // Flooring keeps the fraction between 0 and 1 for negative timestamps as well.
  const double day = std::floor(rounded / kMSecsPerDay);
  const double fraction = (rounded - day * kMSecsPerDay) / kMSecsPerDay;
  return ComposeDateTime(day - kDateDelta, fraction);
}

}  // namespace platform
