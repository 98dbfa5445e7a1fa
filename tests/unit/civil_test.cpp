// The proleptic Gregorian calendar arithmetic and the date and clock texts of lib/chrono, checked
// against a day-by-day count that knows nothing of the 400-year eras the arithmetic uses.

#include "lib/chrono/civil.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kelvaran::chrono {
namespace {

int monthLength(std::int64_t year, int month) {
    for (int day = 31; day > 28; --day)
        if (validDate(year, month, day)) return day;
    return 28;
}

void expectDate(CivilDate got, std::int64_t year, int month, int day) {
    EXPECT_EQ(got.year, year);
    EXPECT_EQ(got.month, month);
    EXPECT_EQ(got.day, day);
}

TEST(Civil, KnownDays) {
    struct Case {
        CivilDate date;
        std::int64_t days;
    };
    const Case cases[] = {
        {{1970, 1, 1}, 0},
        {{1969, 12, 31}, -1},
        {{1858, 11, 17}, -mjdOfUnixEpoch},  // day 0 of the Modified Julian Day count
        {{2000, 1, 1}, 10957},             // PostgreSQL's own epoch
        {{2000, 2, 29}, 11016},
        {{2000, 3, 1}, 11017},              // the start of a 400-year era
        {{1600, 3, 1}, 11017 - 146097},     // one era earlier
        {{0, 3, 1}, -719468},               // year 0 of the arithmetic's eras
        {{-1, 12, 31}, -719529},            // 1 BC is year 0, 2 BC is year -1
        {{0, 1, 1}, -719528},
        {{-4713, 11, 24}, -2440588},        // Julian Day 0, PostgreSQL's earliest date
        {{5874897, 12, 31}, 2145042905},    // PostgreSQL's latest date
    };
    for (const auto& [date, days] : cases) {
        EXPECT_EQ(daysFromCivil(date), days) << date.year << "-" << date.month << "-" << date.day;
        expectDate(civilFromDays(days), date.year, date.month, date.day);
    }
}

// Every day from 1 January of year -801 to 31 December of year 2401 (eight eras, both sides of
// zero), walked one day at a time: consecutive day numbers and back again.
TEST(Civil, EveryDayAcrossEras) {
    std::int64_t days = daysFromCivil({-801, 1, 1});
    for (std::int64_t year = -801; year <= 2401; ++year) {
        for (int month = 1; month <= 12; ++month) {
            for (int day = 1; day <= monthLength(year, month); ++day) {
                ASSERT_EQ(daysFromCivil({year, month, day}), days) << year << "-" << month << "-" << day;
                const CivilDate back = civilFromDays(days);
                ASSERT_TRUE(back.year == year && back.month == month && back.day == day) << days;
                ++days;
            }
        }
    }
}

TEST(Civil, ValidDates) {
    struct Case {
        std::int64_t year;
        int month;
        int day;
        bool valid;
    };
    const Case cases[] = {
        {2024, 2, 29, true},  {2023, 2, 29, false}, {1900, 2, 29, false}, {2000, 2, 29, true},
        {0, 2, 29, true},     {-4, 2, 29, true},    {-100, 2, 29, false}, {-400, 2, 29, true},
        {2023, 4, 30, true},  {2023, 4, 31, false}, {2023, 12, 31, true}, {2023, 1, 0, false},
        {2023, 0, 1, false},  {2023, 13, 1, false}, {2023, 2, 28, true},  {2023, 7, 31, true},
    };
    for (const auto& [year, month, day, valid] : cases)
        EXPECT_EQ(validDate(year, month, day), valid) << year << "-" << month << "-" << day;
}

TEST(Civil, Texts) {
    const std::pair<CivilDate, std::string> dates[] = {
        {{2024, 3, 5}, "2024-03-05"}, {{7, 1, 9}, "0007-01-09"},     {{0, 12, 31}, "0000-12-31"},
        {{-1, 1, 1}, "-0001-01-01"},  {{-4713, 11, 24}, "-4713-11-24"}, {{12345, 6, 7}, "12345-06-07"},
    };
    for (const auto& [date, text] : dates) {
        std::string out = "at ";
        appendDate(out, date);
        EXPECT_EQ(out, "at " + text);
    }

    struct Clock {
        int hour, minute, second;
        std::int64_t picoseconds;
        std::string text;
    };
    const Clock clocks[] = {
        {0, 0, 0, 0, "00:00:00"},
        {23, 59, 59, 999'999'999'999, "23:59:59.999999999999"},
        {9, 5, 7, 500'000'000'000, "09:05:07.5"},
        {12, 0, 1, 1, "12:00:01.000000000001"},
        {12, 0, 1, 120'000'000, "12:00:01.00012"},
    };
    for (const auto& c : clocks) {
        std::string out;
        appendClock(out, c.hour, c.minute, c.second, c.picoseconds);
        EXPECT_EQ(out, c.text);
    }
    std::string fraction;
    appendFraction(fraction, 0);
    EXPECT_EQ(fraction, "");
    appendFraction(fraction, 250'000'000'000);
    EXPECT_EQ(fraction, ".25");
}

}  // namespace
}  // namespace kelvaran::chrono
