/*
 * Converts between calendar dates and day counts, checks dates and appends dates and times as
 * text. Both conversions count years from March, which puts the leap day last, and split time into
 * 400-year eras of 146097 days, so each undoes the other. The append functions add to the caller's
 * string and check no ranges; validDate is the separate check.
 */
#include "lib/chrono/civil.hpp"

#include <charconv>

namespace kelvaran::chrono {

// Howard Hinnant's days_from_civil / civil_from_days, on 400-year eras.
std::int64_t daysFromCivil(CivilDate date) {
    const std::int64_t y = date.year - (date.month <= 2 ? 1 : 0);
    // Division truncates toward zero, so negative years are shifted first to round down: y = -1
    // gives era -1 and yoe 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (date.month + 9) % 12;
    // Days before month mp, counted from March as 0: April (1) gives 31, May (2) gives 61.
    const std::int64_t doy = (153 * mp + 2) / 5 + date.day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Subtracting 719468 makes 1970-01-01 day 0: era 4 and doe 135080 give 584388 + 135080 -
    // 719468 = 0.
    return era * 146097 + doe - 719468;
}

CivilDate civilFromDays(std::int64_t days) {
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365; the last day of an era, 146096, becomes
    // 145999 and gives year 399, not 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Inverts the month formula above: day 30 gives 0 (March), day 31 gives 1 (April).
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return CivilDate{yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

bool validDate(std::int64_t year, int month, int day) {
    static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Must come before the table lookup, which month - 1 indexes.
    if (month < 1 || month > 12 || day < 1) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= lengths[month - 1] + (month == 2 && leap ? 1 : 0);
}

namespace {
void appendPadded(std::string& out, std::int64_t value, int width) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const auto length = end - digits;
    if (length < width) out.append(static_cast<std::size_t>(width - length), '0');
    out.append(digits, end);
}
}  // namespace

void appendDate(std::string& out, CivilDate date) {
    if (date.year < 0) out.push_back('-');
    // The sign is already written, so the padding counts digits only: year -5 becomes "-0005".
    appendPadded(out, date.year < 0 ? -date.year : date.year, 4);
    out.push_back('-');
    appendPadded(out, date.month, 2);
    out.push_back('-');
    appendPadded(out, date.day, 2);
}

void appendFraction(std::string& out, std::int64_t picoseconds) {
    // Zero must leave here, since the trimming loop below stops only at a nonzero digit.
    if (picoseconds == 0) return;
    char digits[12];
    // Filled from the right to keep leading zeros: 50'000'000'000 becomes "050000000000", then
    // ".05".
    for (int i = 11; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + picoseconds % 10);
        picoseconds /= 10;
    }
    int length = 12;
    while (digits[length - 1] == '0') --length;
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(length));
}

void appendClock(std::string& out, int hour, int minute, int second, std::int64_t picoseconds) {
    appendPadded(out, hour, 2);
    out.push_back(':');
    appendPadded(out, minute, 2);
    out.push_back(':');
    appendPadded(out, second, 2);
    appendFraction(out, picoseconds);
}

}  // namespace kelvaran::chrono
