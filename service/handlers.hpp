#pragma once
// The request handlers of the report pages: the list, a report's view, and the forms that
// create, edit, update and delete reports. Each is made once, when the route table is built,
// and holds only the pools it needs.

#include "lib/http/handler.hpp"
#include "reports/db_pool.hpp"
#include "reports/store.hpp"

namespace kelvaran::service {

// GET "/": the list of all reports.
http::Handler indexAction(reports::StorePool store);
// GET "^/report/([a-zA-Z0-9+/]+)$": runs the report and shows its result or its error.
http::Handler showReportAction(reports::StorePool store, reports::DBPool db);
// GET "/report": the new-report page.
http::Handler newReportAction();

// The three changes below do not follow cancellation themselves: a change that was received
// lands or fails whole, so their routes are marked to finish whatever the client does, and the
// server starts them with cancellation already off (see http::WhenClientGoes).

// POST "/report": stores a new report and redirects to it.
http::Handler createReportAction(reports::StorePool store);
// GET "^/report/([a-zA-Z0-9+/]+)/edit$": the edit page.
http::Handler editReportAction(reports::StorePool store);
// POST "^/report/([a-zA-Z0-9+/]+)/edit$": replaces the report and redirects to it.
http::Handler updateReportAction(reports::StorePool store);
// DELETE "^/report/([a-zA-Z0-9+/]+)$": deletes the report and redirects to the list.
http::Handler deleteReportAction(reports::StorePool store);

}  // namespace kelvaran::service
