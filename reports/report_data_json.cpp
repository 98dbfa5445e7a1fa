/*
 * Turns the result of a report into JSON text by streaming it through one json::Writer, without
 * building a tree of values first. The kind of data held selects a writeData overload, which
 * writes the enclosing object and calls a row function for progress and ratio rows. The writer is
 * passed by reference down all these calls, so their order is the order of the output, and each
 * key must be followed by its value.
 */
#include "reports/report_data_json.hpp"

#include "lib/chrono/civil.hpp"

#include <string>

namespace kelvaran::reports {

namespace {

// Expects a value from 0 to 99: 7 gives "07". At 100 the first character would no longer be a
// digit.
void appendTwoDigits(std::string& out, int value) {
    out.push_back(static_cast<char>('0' + value / 10));
    out.push_back(static_cast<char>('0' + value % 10));
}

// A year outside 0 to 9999 in the expanded form that browsers read: a sign and at least six
// digits ("+010000", "-000001"). Four digits with a fifth, or a minus before four, read as no date.
void appendExpandedDate(std::string& out, const ChartDateTime& time) {
    out.push_back(time.year < 0 ? '-' : '+');
    // The sign is already written, so only the magnitude is padded: year -44 gives "44", then four
    // zeros in front, and so "-000044".
    const std::string digits = std::to_string(time.year < 0 ? -time.year : time.year);
    if (digits.size() < 6) out.append(6 - digits.size(), '0');
    out += digits;
    out.push_back('-');
    appendTwoDigits(out, time.month);
    out.push_back('-');
    appendTwoDigits(out, time.day);
}

}  // namespace

std::string chartDateTimeJSONText(const ChartDateTime& time) {
    std::string out;
    // The four-digit form holds only for these years; both branches leave out the "T" and the
    // clock, which are added once below.
    if (time.year >= 0 && time.year <= 9999) {
        chrono::appendDate(out, chrono::CivilDate{time.year, time.month, time.day});
    } else {
        appendExpandedDate(out, time);
    }
    out.push_back('T');
    chrono::appendClock(out, time.hour, time.minute, time.second, time.picoseconds);
    return out;
}

void ratioRowToJSON(json::Writer& out, const std::pair<std::string, double>& row) {
    out.beginObject();
    out.key("label");
    out.string(row.first);
    out.key("value");
    out.number(row.second);
    out.endObject();
}

void progressRowToJSON(json::Writer& out,
                       const std::pair<ChartDateTime, std::vector<double>>& row) {
    out.beginObject();
    out.key("timestamp");
    out.string(chartDateTimeJSONText(row.first));
    out.key("values");
    // A row without values still gets its array, as "values":[].
    out.beginArray();
    for (double value : row.second) out.number(value);
    out.endArray();
    out.endObject();
}

namespace {

void writeData(json::Writer& out, const TableData& data) {
    out.beginObject();
    out.key("columns");
    out.beginArray();
    for (const auto& column : data.columns) out.string(column);
    out.endArray();
    out.key("rows");
    out.beginArray();
    for (const auto& row : data.rows) {
        out.beginArray();
        for (const auto& cell : row) out.string(cell);
        out.endArray();
    }
    out.endArray();
    out.endObject();
}

void writeData(json::Writer& out, const ProgressData& data) {
    out.beginObject();
    out.key("labels");
    out.beginArray();
    for (const auto& label : data.labels) out.string(label);
    out.endArray();
    out.key("rows");
    out.beginArray();
    for (const auto& row : data.rows) progressRowToJSON(out, row);
    out.endArray();
    out.endObject();
}

void writeData(json::Writer& out, const RatioData& data) {
    out.beginObject();
    out.key("rows");
    out.beginArray();
    for (const auto& row : data.rows) ratioRowToJSON(out, row);
    out.endArray();
    out.endObject();
}

}  // namespace

std::string reportDataToJSON(const ReportData& data) {
    json::Writer out;
    // Overload resolution happens at compile time for each alternative, so a new alternative in
    // ReportData does not build until it has a writeData of its own.
    std::visit([&](const auto& alternative) { writeData(out, alternative); }, data);
    return std::move(out).text();
}

}  // namespace kelvaran::reports
