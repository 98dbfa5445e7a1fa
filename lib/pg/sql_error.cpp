/*
 * Formats an SqlError as a single string for diagnostics, with state and message passed through
 * appendQuotedLiteral and the native error in decimal.
 */
#include "lib/pg/sql_error.hpp"

#include "lib/text/quoted.hpp"

namespace kelvaran::pg {

std::string sqlErrorDebugText(const SqlError& error) {
    std::string out = "SqlError {state = ";
    text::appendQuotedLiteral(out, error.state());
    out += ", nativeError = ";
    out += std::to_string(error.nativeError());
    out += ", message = ";
    text::appendQuotedLiteral(out, error.message());
    out += "}";
    return out;
}

}  // namespace kelvaran::pg
