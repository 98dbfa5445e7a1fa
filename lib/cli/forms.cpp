/*
 * Spells options and arguments for usage lines, error lines and help rows. The public forms share
 * one builder and differ only in the separator between names and in the brackets.
 */
#include "lib/cli/forms.hpp"

namespace kelvaran::cli {

namespace {

std::string names(const Option& option, std::string_view separator) {
    std::string out;
    if (option.shortName != 0) {
        out += '-';
        out += option.shortName;
    }
    if (!option.longName.empty()) {
        // The separator appears only when a short name came first, so an option with just a long
        // name starts with "--".
        if (!out.empty()) out += separator;
        out += "--" + option.longName;
    }
    if (!option.isSwitch()) out += " " + option.valueName;
    return out;
}

std::string withSeparator(const Item& item, std::string_view separator) {
    if (const auto* option = std::get_if<Option>(&item)) return names(*option, separator);
    return std::get<Argument>(item).valueName;
}

}  // namespace

std::string requiredForm(const Item& item) { return withSeparator(item, "|"); }

std::string briefForm(const Item& item) {
    const auto* option = std::get_if<Option>(&item);
    std::string form = requiredForm(item);
    // Arguments are never bracketed; options are when they are switches or have a default.
    if (!option || option->isRequired()) return form;
    return "[" + form + "]";
}

std::string fullForm(const Item& item) { return withSeparator(item, ","); }

std::vector<std::string> briefForms(const Parser& parser) {
    std::vector<std::string> forms;
    for (const auto& item : parser.items) forms.push_back(briefForm(item));
    if (!parser.commands.empty()) forms.emplace_back("COMMAND");
    return forms;
}

}  // namespace kelvaran::cli
