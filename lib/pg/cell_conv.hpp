#pragma once
// What a cell value becomes as a text, a double or a local date-time.

#include "lib/pg/cell.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace kelvaran::pg {

// The cell's text as a table shows it; fails for NULL only. The rvalue form moves text cells.
std::expected<std::string, std::string> cellText(const Cell& cell);
std::expected<std::string, std::string> cellText(Cell&& cell);

// Appends the cell's text as cellText gives it; false (and nothing appended) for NULL.
bool appendCellText(std::string& out, const Cell& cell);

// Appends doubleCellText(x).
void appendDoubleCellText(std::string& out, double x);

// The cell as a number: integers, doubles, numerics (nearest double), booleans (1 or 0), dates
// (Modified Julian Day), times of day (seconds since midnight), time stamps with offset (seconds
// since the Unix epoch), durations (seconds), and texts that read as numbers.
std::expected<double, std::string> cellDouble(const Cell& cell);

// The cell as a local date-time: itself, a time stamp with offset (its own clock time, the
// offset dropped), or a text that reads as one.
std::expected<LocalTimestamp, std::string> cellLocalTimestamp(const Cell& cell);

// The cell text of a double (a value of type real or double precision as a table shows it; the
// store's doubles have a text of their own): shortest round-trip digits; fixed when 0.1 <= |x| < 10^7 with
// at least one digit after the point (0.1, 1.0, 1234567.0), else d.ddd "e" exponent (1.0e-2,
// 1.0e7); "-0.0", "0.0", "NaN", "Infinity", "-Infinity".
std::string doubleCellText(double x);

// A text as a number: optional leading white space, then [-]digits[.digits][e[+|-]digits] or
// [-]NaN / [-]Infinity, and nothing after.
std::expected<double, std::string> readNumber(std::string_view text);

// A text as a date-time: YYYY-MM-DD HH:MM:SS[.fraction] with white space allowed around it.
std::expected<LocalTimestamp, std::string> readDateTime(std::string_view text);

}  // namespace kelvaran::pg
