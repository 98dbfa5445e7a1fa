#pragma once
// The JSON form of progress and ratio data, which the view page hands to the chart script.

#include "lib/json/writer.hpp"
#include "reports/report_data.hpp"

#include <string>
#include <utility>
#include <vector>

namespace kelvaran::reports {

// {"labels":[...],"rows":[{"timestamp":"...","values":[...]},...]} for progress data,
// {"rows":[{"label":"...","value":...},...]} for ratio data. A table gives its column names and
// rows of cell texts ({"columns":[...],"rows":[[...],...]}), though no page asks for that.
// The text is not yet safe inside a <script> element: the page escapes "<" itself.
std::string reportDataToJSON(const ReportData& data);

// One ratio row, {"label":...,"value":...}.
void ratioRowToJSON(json::Writer& out, const std::pair<std::string, double>& row);

// One progress row, {"timestamp":"YYYY-MM-DDTHH:MM:SS[.fraction]","values":[...]}.
void progressRowToJSON(json::Writer& out,
                       const std::pair<ChartDateTime, std::vector<double>>& row);

// The "timestamp" spelling of a progress row's date-time.
std::string chartDateTimeJSONText(const ChartDateTime& time);

}  // namespace kelvaran::reports
