#pragma once
// How items are written in usage lines, error lines and help rows.

#include "lib/cli/parser.hpp"

#include <string>
#include <vector>

namespace kelvaran::cli {

// The usage-line form: names short first joined by "|", then the value name; in brackets when
// the item may be left out ("[-l|--listen ADDR]", "--pg PQ_STR", "[-q|--quiet]", "DB_FILE").
std::string briefForm(const Item& item);

// The same without brackets, as a missing item is named in an error line.
std::string requiredForm(const Item& item);

// The help-row form: names joined by ",", then the value name ("-l,--listen ADDR").
std::string fullForm(const Item& item);

// The brief forms of all items of a parser, then "COMMAND" when it has commands.
std::vector<std::string> briefForms(const Parser& parser);

}  // namespace kelvaran::cli
