#pragma once
// Proleptic Gregorian calendar arithmetic and the text forms of dates and clock times shared by
// query values and chart JSON.

#include <cstdint>
#include <string>

namespace kelvaran::chrono {

struct CivilDate {
    std::int64_t year = 1858;
    int month = 11;
    int day = 17;
};

constexpr std::int64_t picosPerSecond = 1'000'000'000'000;

// Days since 1970-01-01 (negative before).
std::int64_t daysFromCivil(CivilDate date);
CivilDate civilFromDays(std::int64_t days);

// The Modified Julian Day number: days since 1858-11-17.
constexpr std::int64_t mjdOfUnixEpoch = 40587;

// Whether year-month-day names a day of the calendar.
bool validDate(std::int64_t year, int month, int day);

// YYYY-MM-DD: the year with at least four digits (a minus sign before negative years).
void appendDate(std::string& out, CivilDate date);

// HH:MM:SS, then "." and the fraction of the second without trailing zeros when it is not zero
// (at most twelve digits: `picoseconds` is below 10^12).
void appendClock(std::string& out, int hour, int minute, int second, std::int64_t picoseconds);

// The fraction alone, as in appendClock: nothing for zero, else "." and the digits.
void appendFraction(std::string& out, std::int64_t picoseconds);

}  // namespace kelvaran::chrono
