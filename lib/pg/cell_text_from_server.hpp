#pragma once
// The cell text of a value made straight from the server's text of it, without the cell value
// between: the path every table cell takes. It rests on checks of the server's text that decide
// when the text is already its own cell text (the usual date and time layouts) or can be
// rewritten with machine integers (numerics of up to 38 digits); the checks and the writing that
// relies on them are kept together here, so that they cannot drift apart.

#include "lib/pg/cell.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace kelvaran::pg {

// The text that cellText(cellFromText(type, text)) gives for a non-NULL server text, made without
// the intermediate cell where the kind allows (texts as they are; numerics whose digits fit in
// 128 bits reduced with integer arithmetic). Fails with cellFromText's description.
std::expected<std::string, std::string> cellTextFromServer(Oid type, std::string_view text);
// The same appended to `out`; false when the text makes no value (`out` may then hold part).
bool appendCellTextFromServer(std::string& out, Oid type, std::string_view text);

// Whether `text` is a date, a time of day or a timestamp in the layout the server writes for a
// year of four digits and a time before 24:00 ("2016-01-31 08:05:00.25"), of a real day: the
// cell text of such a value is the text itself. False for any other kind or layout.
bool plainDateTimeText(CellKind kind, std::string_view text);

}  // namespace kelvaran::pg
