// The platform date-time: a double counting days since 30 December 1899, its fraction the time
// of day. Conversions to and from calendar parts use the proleptic Gregorian calendar.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

using TDateTime = double;

constexpr double kMSecsPerDay = 86400000.0;

// Days from 30 December 1899 to the given date; false when the date does not exist.
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
// A date written YYYY-MM-DD or YYYYMMDD and nothing else; false when it is none.
bool TryIsoTextToDate(std::string_view text, TDateTime& result);
// Fraction of a day; false when a part is out of range.
bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& result);

// A date (whole days) and a time of day (a fraction) as one date-time. Before 30 December
// 1899 the days are negative while the time still counts forward from midnight, so the time
// is subtracted there: 29 December 1899 06:00 is -1.25, not -0.75.
constexpr TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
  return date < 0 ? date - time : date + time;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond);

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Days from 1 January 0001 (day 1) to 30 December 1899 (the date-time's day 0).
constexpr int32_t kDateDelta = 693594;

// Day numbers and timestamp milliseconds. Day 693594 is 30 December 1899, the platform
// date-time 0.
int32_t DateTimeToDayNumber(TDateTime value);
TDateTime DayNumberToDateTime(int32_t dayNumber);
double DateTimeToBDETimeStamp(TDateTime value);
// Rounds to the nearest whole millisecond first.
TDateTime BDETimeStampToDateTime(double timeStamp);

}  // namespace platform
