#pragma once
// A failure whose text may hold any character, read from a stored value for instance.
//
// what() is a C string and ends at the first NUL, so a NUL in the text would cut off all that
// follows it wherever the failure is shown (the failure page, a log line). Each NUL is written
// as U+FFFD instead, so what() is the whole text.

#include <stdexcept>
#include <string>
#include <string_view>

namespace kelvaran::text {

// `text` with each NUL written as U+FFFD.
std::string withoutNul(std::string_view text);

class TextFailure : public std::runtime_error {
public:
    explicit TextFailure(std::string_view text) : std::runtime_error(withoutNul(text)) {}
};

}  // namespace kelvaran::text
