#pragma once
// Request parameters held compactly: the names and values, decoded and made well-formed UTF-8,
// one after another in a single buffer, each preceded by its length. A parameter costs its
// decoded text and two length bytes (more only for texts of 128 bytes or longer), so a body of
// millions of tiny fields takes about its own size again, never an allocation per field.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelvaran::http {

class ParamList {
public:
    // Makes room for about `bytes` more bytes of parameters, so that filling the list from a text
    // of that size allocates once.
    void reserve(std::size_t bytes) { text_.reserve(text_.size() + bytes); }

    // Appends a parameter whose name and value are given as they are (bytes that are not UTF-8
    // become U+FFFD, one for each ill-formed sequence).
    void add(std::string_view name, std::string_view value);

    // Appends a parameter whose name and value are still percent-encoded as in a query string
    // ("+" is a space, "%XY" a byte; a "%" not followed by two hexadecimal digits stays).
    void addEncoded(std::string_view name, std::string_view value);

    // The value of the first parameter of that name.
    std::optional<std::string_view> find(std::string_view name) const;

    bool empty() const { return text_.empty(); }

    // Calls `f(name, value)` for each parameter in order.
    template <class F>
    void forEach(F&& f) const {
        for (std::size_t pos = 0; pos < text_.size();) {
            std::string_view name = next(pos);
            std::string_view value = next(pos);
            f(name, value);
        }
    }

private:
    std::string text_;
    std::string scratch_;  // the percent-decoded bytes of one component, reused

    void append(std::string_view bytes);
    void appendEncoded(std::string_view encoded);
    std::string_view next(std::size_t& pos) const;
};

}  // namespace kelvaran::http
