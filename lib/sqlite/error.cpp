/*
 * Turns an SQLite result code into a fixed word and builds the exception text around it. The text
 * and code() reduce the code in the same way, so they agree on what failed.
 */
#include "lib/sqlite/error.hpp"

#include <array>

namespace kelvaran::sqlite {

namespace {

std::string errorText(int code, std::string_view operation, std::string_view details) {
    std::string text = "SQLite3 returned ";
    text += resultCodeName(code);
    text += " while attempting to perform ";
    text += operation;
    // Joined without a space, so details must bring its own punctuation.
    text += details;
    return text;
}

}  // namespace

std::string_view resultCodeName(int code) {
    // The index is the result code, so the order must not change.
    static constexpr std::array<std::string_view, 27> names = {
        "Ok",            "ErrorGeneric",      "ErrorInternal",    "ErrorPermission",
        "ErrorAbort",    "ErrorBusy",         "ErrorLocked",      "ErrorNoMemory",
        "ErrorReadOnly", "ErrorInterrupted",  "ErrorIO",          "ErrorCorrupt",
        "ErrorNotFound", "ErrorFull",         "ErrorCannotOpen",  "ErrorProtocol",
        "ErrorEmpty",    "ErrorSchemaChanged", "ErrorTooBig",     "ErrorConstraint",
        "ErrorTypeMismatch", "ErrorMisuse",   "ErrorNoLargeFile", "ErrorAuthorization",
        "ErrorFormat",   "ErrorRange",        "ErrorNotADatabase",
    };
    // Tested before masking: the low byte of -256 is 0, which would read as "Ok".
    if (code < 0) return "ErrorUnknown";
    // For example 2067, a unique constraint failure, is 8 * 256 + 19 and becomes 19,
    // "ErrorConstraint".
    int primary = code & 0xff;
    if (primary < static_cast<int>(names.size())) return names[static_cast<std::size_t>(primary)];
    if (primary == 100) return "Row";
    if (primary == 101) return "Done";
    return "ErrorUnknown";
}

SqliteError::SqliteError(int code, std::string_view operation, std::string_view details)
    : std::runtime_error(errorText(code, operation, details)), code_(code < 0 ? code : code & 0xff) {}

}  // namespace kelvaran::sqlite
