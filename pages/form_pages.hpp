#pragma once
// The pages with forms: the new-report page and the edit page of a stored report.

#include "reports/report.hpp"

#include <string>

namespace kelvaran::pages {

// The new-report page. It depends on nothing, so it is built at its first use and the same
// text serves every later request.
const std::string& reportCreatePage();

// The edit page of the report `report` stored under `id`: the update form filled with its
// definition, and the delete form.
std::string reportUpdatePage(reports::ReportId id, const reports::Report& report);

}  // namespace kelvaran::pages
