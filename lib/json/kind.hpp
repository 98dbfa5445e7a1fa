#pragma once
// The name of a JSON value's kind, as JSON reading failures name what they found.

#include <boost/json/fwd.hpp>

#include <string>
#include <string_view>

namespace kelvaran::json {

// "Object", "Array", "String", "Number", "Boolean" or "Null".
std::string_view kindName(const boost::json::value& value);

// "when expecting a <expected>, encountered <kind of value> instead"
std::string unexpectedKind(std::string_view expected, const boost::json::value& value);

}  // namespace kelvaran::json
