#pragma once
// The store error: a failed SQLite call, with a text that names the result code and the call:
//   "SQLite3 returned " <name> " while attempting to perform " <operation> <details>
// where the operation is "open <quoted file name>", "prepare <quoted statement>", "bind" or
// "step", and the details are ": " and SQLite's message of the connection after open and
// prepare, "." otherwise.

#include <stdexcept>
#include <string>
#include <string_view>

namespace kelvaran::sqlite {

// One fixed word for each primary result code, saying what the code means:
//    0 Ok                   10 ErrorIO              20 ErrorTypeMismatch
//    1 ErrorGeneric         11 ErrorCorrupt         21 ErrorMisuse
//    2 ErrorInternal        12 ErrorNotFound        22 ErrorNoLargeFile
//    3 ErrorPermission      13 ErrorFull            23 ErrorAuthorization
//    4 ErrorAbort           14 ErrorCannotOpen      24 ErrorFormat
//    5 ErrorBusy            15 ErrorProtocol        25 ErrorRange
//    6 ErrorLocked          16 ErrorEmpty           26 ErrorNotADatabase
//    7 ErrorNoMemory        17 ErrorSchemaChanged  100 Row
//    8 ErrorReadOnly        18 ErrorTooBig         101 Done
//    9 ErrorInterrupted     19 ErrorConstraint
// An extended code is named by its primary code (its low byte); any other code is
// "ErrorUnknown".
std::string_view resultCodeName(int code);

class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, std::string_view operation, std::string_view details);
    int code() const { return code_; }  // the primary result code

private:
    int code_;
};

}  // namespace kelvaran::sqlite
