/*
 * Maps each kind of JSON value to a fixed name and builds from it the sentence that says which
 * kind was expected and which was found.
 */
#include "lib/json/kind.hpp"

#include <boost/json/value.hpp>

#include <string>

namespace kelvaran::json {

std::string_view kindName(const boost::json::value& value) {
    switch (value.kind()) {
    case boost::json::kind::object: return "Object";
    case boost::json::kind::array: return "Array";
    case boost::json::kind::string: return "String";
    // JSON has a single number type, so the three ways Boost stores one share a name: 1 and 1.5
    // are both Number.
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_: return "Number";
    case boost::json::kind::bool_: return "Boolean";
    case boost::json::kind::null: return "Null";
    }
    return "Null";
}

std::string unexpectedKind(std::string_view expected, const boost::json::value& value) {
    std::string text = "when expecting a ";
    text += expected;
    text += ", encountered ";
    text += kindName(value);
    text += " instead";
    return text;
}

}  // namespace kelvaran::json
