/*
 * Writes a report key as record-style debug text, with the store key nested as its one field, and
 * parses such text back through a lexer.
 */
#include "reports/report.hpp"

#include "lib/text/lexer.hpp"
#include "lib/text/utf8.hpp"

namespace kelvaran::reports {

std::string showReportId(int precedence, ReportId id) {
    std::string text = "ReportKey {unReportKey = " + persist::showStoreKey(0, toStoreKey(id)) + "}";
    return precedence >= 11 ? "(" + text + ")" : text;
}

std::optional<ReportId> readReportId(std::string_view text) {
    const std::u32string input = text::decodeUtf8(text);
    text::Lexer lexer(input);
    const auto id = text::readParenthesised(lexer, [&]() -> std::optional<ReportId> {
        if (!text::readRecordStart(lexer, U"ReportKey", U"unReportKey")) return std::nullopt;
        const auto key = persist::readStoreKey(lexer);
        if (!key || !text::readRecordEnd(lexer)) return std::nullopt;
        return fromStoreKey(*key);
    });
    // The reading stops after the record, so text left over beyond white space has to be refused
    // here.
    lexer.skipWhiteSpace();
    if (!id || !lexer.atEnd()) return std::nullopt;
    return id;
}

}  // namespace kelvaran::reports
