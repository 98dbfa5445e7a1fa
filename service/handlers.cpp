#include "service/handlers.hpp"

#include "lib/exec/blocking.hpp"
#include "lib/http/client_gone.hpp"
#include "lib/pg/sql_error.hpp"
#include "pages/form_pages.hpp"
#include "pages/list_page.hpp"
#include "pages/view_page.hpp"
#include "reports/conv_error.hpp"
#include "reports/key_text.hpp"
#include "reports/report_type.hpp"
#include "reports/runner.hpp"
#include "reports/store_ops.hpp"

#include <boost/asio/this_coro.hpp>

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace kelvaran::service {

namespace {

using boost::asio::awaitable;
using http::Outcome;
using http::Request;
using reports::Report;
using reports::ReportId;

// The key of a key text. The route patterns admit only key digits, so the text always
// decodes; anything else is no report of ours and goes on to the next route.
ReportId decodeKey(std::string_view keyText) {
    std::optional<ReportId> id = reports::decodeReportId(keyText);
    if (!id) http::passOnNow();
    return *id;
}

// The report of the form fields, read in the order name, query, variant, all before any store
// work; a variant that is no report type passes the request on.
Report formReport(const Request& request) {
    std::string name = http::readParam(request, "name");
    std::string query = http::readParam(request, "query");
    reports::ReportType variant = http::readParam(request, "variant", reports::parseReportTypeParam);
    return Report{std::move(name), std::move(query), variant};
}

// Whether writing the view page of `data` takes long enough to hold up the other requests of an
// I/O thread (a few hundred microseconds and more): such a page is written on the blocking
// executor instead.
bool largePage(const reports::ReportData& data) {
    constexpr std::size_t largeText = 256 * 1024;
    constexpr std::size_t largeRows = 4096;
    if (const auto* table = std::get_if<reports::TableData>(&data)) {
        return table->rows.textSize() > largeText || table->rows.size() > largeRows;
    }
    return std::visit([](const auto& shaped) { return shaped.rows.size() > largeRows; }, data);
}

// A page with a form is shown in a frame only by this server's own pages: another site could lay
// it out of sight under its own and have the user's click land on a button of it.
void refuseForeignFrames(Request& request) {
    http::setHeader(request, "Content-Security-Policy", "frame-ancestors 'self'");
    http::setHeader(request, "X-Frame-Options", "SAMEORIGIN");
}

// The stored report under the key, read as a caught step.
awaitable<std::optional<Report>> findReport(ReportId id, const reports::StorePool& store) {
    auto step = http::caught(reports::getReportAsync(id, store));
    co_return co_await std::move(step);
}

}  // namespace

http::Handler indexAction(reports::StorePool store) {
    return [store](Request&) -> awaitable<Outcome> {
        // Logged before the store is read, so also when reading fails.
        http::log(http::LogLevel::Info, "serving request /");
        auto step = http::caught(reports::listReportsAsync(store));
        const std::vector<reports::StoredReport> list = co_await std::move(step);
        co_return http::answerHtml(pages::reportListPage(list));
    };
}

http::Handler showReportAction(reports::StorePool store, reports::DBPool db) {
    return [store, db](Request& request) -> awaitable<Outcome> {
        const ReportId id = decodeKey(http::readParam(request, "1"));
        auto lookup = findReport(id, store);
        const std::optional<Report> report = co_await std::move(lookup);
        if (!report) co_return http::passOn();

        // Every failure of the run is shown on the page itself, with status 200.
        std::optional<reports::ReportData> data;
        std::string error;
        std::exception_ptr failure;
        try {
            auto run = reports::runReport(*report, db);
            data = co_await std::move(run);
        } catch (const pg::SqlError& e) {
            error = e.message();
        } catch (const reports::ConvError& e) {
            error = e.message();
        } catch (const std::exception& e) {
            error = e.what();
            failure = std::current_exception();
        }
        // A run stopped because its client has gone: there is no page to show.
        const boost::asio::cancellation_state state = co_await boost::asio::this_coro::cancellation_state;
        if (http::clientGone(failure, state)) std::rethrow_exception(failure);
        if (!data) co_return http::answerHtml(pages::reportErrorPage(id, error));
        if (!largePage(*data)) co_return http::answerHtml(pages::reportShowPage(id, *report, std::move(*data)));
        auto writing = exec::runBlocking(
            [&] { return pages::reportShowPage(id, *report, std::move(*data)); });
        std::string page = co_await std::move(writing);
        co_return http::answerHtml(std::move(page));
    };
}

http::Handler newReportAction() {
    return [](Request& request) -> awaitable<Outcome> {
        refuseForeignFrames(request);
        co_return http::answerHtml(pages::reportCreatePage());
    };
}

http::Handler createReportAction(reports::StorePool store) {
    return [store](Request& request) -> awaitable<Outcome> {
        Report report = formReport(request);
        auto step = http::caught(reports::createReportAsync(std::move(report), store));
        const ReportId id = co_await std::move(step);
        co_return http::redirect("/report/" + reports::encodeReportId(id));
    };
}

http::Handler editReportAction(reports::StorePool store) {
    return [store](Request& request) -> awaitable<Outcome> {
        const ReportId id = decodeKey(http::readParam(request, "1"));
        auto lookup = findReport(id, store);
        const std::optional<Report> report = co_await std::move(lookup);
        if (!report) co_return http::passOn();
        refuseForeignFrames(request);
        co_return http::answerHtml(pages::reportUpdatePage(id, *report));
    };
}

http::Handler updateReportAction(reports::StorePool store) {
    return [store](Request& request) -> awaitable<Outcome> {
        const std::string keyText = http::readParam(request, "1");
        const ReportId id = decodeKey(keyText);
        auto lookup = findReport(id, store);
        if (!co_await std::move(lookup)) co_return http::passOn();
        // The fields are read only for a stored report; the stored definition is replaced whole.
        Report report = formReport(request);
        auto step = http::caught(reports::updateReportAsync(id, std::move(report), store));
        co_await std::move(step);
        // Back to the key text as the request wrote it, not its canonical form.
        co_return http::redirect("/report/" + keyText);
    };
}

http::Handler deleteReportAction(reports::StorePool store) {
    return [store](Request& request) -> awaitable<Outcome> {
        const ReportId id = decodeKey(http::readParam(request, "1"));
        auto lookup = findReport(id, store);
        if (!co_await std::move(lookup)) http::raise("Report does not exist");
        auto step = http::caught(reports::deleteReportAsync(id, store));
        co_await std::move(step);
        co_return http::redirect("/");
    };
}

}  // namespace kelvaran::service
