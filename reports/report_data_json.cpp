#include "reports/report_data_json.hpp"

#include "lib/chrono/civil.hpp"

namespace kelvaran::reports {

std::string localDateTimeJSONText(const LocalDateTime& time) {
    std::string out;
    chrono::appendDate(out, chrono::CivilDate{time.year, time.month, time.day});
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
                       const std::pair<LocalDateTime, std::vector<double>>& row) {
    out.beginObject();
    out.key("timestamp");
    out.string(localDateTimeJSONText(row.first));
    out.key("values");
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
    std::visit([&](const auto& alternative) { writeData(out, alternative); }, data);
    return std::move(out).text();
}

}  // namespace kelvaran::reports
