/*
 * Maps the three report types to their words and back for parameters, stored values and JSON.
 * Writing goes through reportTypeText in each form. Parameters and stored texts are read by
 * readReportType, which also accepts parentheses and tells where it stopped, and each caller
 * decides what may follow. JSON strings are compared with the words directly.
 */
#include "reports/report_type.hpp"

#include "lib/json/kind.hpp"
#include "lib/text/lexer.hpp"
#include "lib/text/utf8.hpp"

#include <boost/json/value.hpp>

namespace kelvaran::reports {

namespace {

// The words, in the order in which a token is compared with them.
struct Word {
    std::u32string_view word;
    ReportType type;
};
constexpr Word words[] = {
    {U"progress", ReportType::Progress}, {U"ratio", ReportType::Ratio}, {U"table", ReportType::Table}};

// The comparison is exact and case-sensitive, so "Table" is no type.
std::optional<ReportType> typeOfWord(std::u32string_view token) {
    for (const auto& [word, type] : words)
        if (token == word) return type;
    return std::nullopt;
}

}  // namespace

std::string_view reportTypeText(ReportType type) {
    switch (type) {
    case ReportType::Table: return "table";
    case ReportType::Progress: return "progress";
    case ReportType::Ratio: return "ratio";
    }
    // Reached only for a value that is none of the enumerators, which is then written as a table.
    return "table";
}

std::optional<ReportTypeReading> readReportType(std::u32string_view input, std::size_t start) {
    text::Lexer lexer(input, start);
    const auto type = text::readParenthesised(lexer, [&]() -> std::optional<ReportType> {
        const auto token = lexer.identifier();
        return token ? typeOfWord(*token) : std::nullopt;
    });
    if (!type) return std::nullopt;
    // The end position is handed back because text after the word is not an error at this level.
    return ReportTypeReading{*type, lexer.position()};
}

std::expected<ReportType, std::string> parseReportTypeParam(std::string_view param) {
    const std::u32string input = text::decodeUtf8(param);
    const auto reading = readReportType(input);
    // Unlike a stored text, a parameter must be used up by the reading, so anything left after it
    // is refused.
    if (!reading || reading->end != input.size())
        return std::unexpected("could not parse a report type");
    return reading->type;
}

std::expected<std::vector<ReportType>, std::string> parseReportTypeParamList(
    std::string_view param) {
    std::vector<ReportType> types;
    for (;;) {
        // When no comma is left, find gives npos and substr takes the whole remainder, which
        // becomes the last item. "table,ratio" gives Table, then Ratio. An empty item, as in
        // "table," or an empty parameter, fails the whole list, so a successful result holds at
        // least one type.
        const auto comma = param.find(',');
        const auto type = parseReportTypeParam(param.substr(0, comma));
        if (!type) return std::unexpected(type.error());
        types.push_back(*type);
        if (comma == std::string_view::npos) return types;
        param.remove_prefix(comma + 1);
    }
}

persist::Value reportTypeToPersist(ReportType type) {
    return persist::Text{std::string(reportTypeText(type))};
}

std::expected<ReportType, std::string> reportTypeFromPersist(const persist::Value& value) {
    const auto stored = persist::valueToText(value);
    if (!stored) return std::unexpected(stored.error());
    // A stored text counts when it begins with a reading; what follows is not examined.
    if (const auto reading = readReportType(text::decodeUtf8(*stored))) return reading->type;
    return std::unexpected("Invalid ReportType: " + *stored);
}

persist::SqlType reportTypeSqlType() { return persist::SqlType::Text; }

boost::json::value reportTypeToJSON(ReportType type) {
    return boost::json::value(boost::json::string_view(reportTypeText(type)));
}

std::expected<ReportType, std::string> reportTypeFromJSON(const boost::json::value& value) {
    if (const auto* string = value.if_string()) {
        // Only the bare word matches here: "(table)" is refused in JSON although the lexer-based
        // readers take it. A value that is not a string ends in the same error as an unknown word.
        for (ReportType type : {ReportType::Table, ReportType::Progress, ReportType::Ratio})
            if (std::string_view(*string) == reportTypeText(type)) return type;
    }
    return std::unexpected(json::unexpectedKind("ReportType", value));
}

}  // namespace kelvaran::reports
