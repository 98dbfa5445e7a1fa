#pragma once
// The kind of a report: how its query's result is shaped and shown.

namespace kelvaran::reports {

enum class ReportType { Table, Progress, Ratio };

}  // namespace kelvaran::reports
