/*
 * Sends requests through a real Router holding just the asset route and checks the complete
 * answers. An embedded path asked for with GET must give status 200, a single Content-Type header
 * and a body that points into the embedded data; the other requests must end at the 404 page. Each
 * call of route builds its own router and io_context, so no case depends on an earlier one.
 */
#include "service/asset_handler.hpp"

#include "assets/embedded_assets.hpp"
#include "lib/http/router.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <string>

namespace asio = boost::asio;
using kelvaran::http::Answer;
using kelvaran::http::Request;

namespace {

// The asset route alone, as the route table registers it.
Answer route(const std::string& method, const std::string& path) {
    kelvaran::http::Router router;
    router.add("GET", kelvaran::http::Regex{"^/assets/(.*)$"}, kelvaran::service::assetAction);
    Request request;
    request.method = method;
    request.target = path;
    request.path = path;
    asio::io_context io;
    auto answer = asio::co_spawn(io, router.route(request), asio::use_future);
    // Runs the coroutine to its end on this thread. It has to come before get(), which would
    // otherwise wait forever, as nothing else runs this context. The router and request are locals
    // that stay alive until then, and get() rethrows what the coroutine threw.
    io.run();
    return answer.get();
}

// Returns an empty string when the header is absent, and records a failure when the name occurs
// more than once. Names are compared with their exact case.
std::string header(const Answer& answer, const std::string& name) {
    std::string value;
    int count = 0;
    for (const auto& h : answer.headers) {
        if (h.name == name) value = h.value, ++count;
    }
    EXPECT_LE(count, 1) << name;
    return value;
}

}  // namespace

TEST(AssetAction, AnswersEachEmbeddedFileWithItsTypeAndBytesInPlace) {
    const std::pair<const char*, const char*> types[] = {
        {"css/style.css", "text/css"},
        {"fonts/FontAwesome.otf", "application/x-font-otf"},
        {"fonts/fontawesome-webfont.woff2", "application/font-woff2"},
        {"js/chart.min.js", "application/javascript"},
    };
    for (const auto& [path, type] : types) {
        SCOPED_TRACE(path);
        const Answer answer = route("GET", std::string("/assets/") + path);
        EXPECT_EQ(answer.status, 200u);
        EXPECT_EQ(header(answer, "Content-Type"), type);
        EXPECT_EQ(answer.headers.size(), 1u);
        const auto embedded = kelvaran::assets::lookupAsset(path);
        ASSERT_TRUE(embedded);
        // The body is a view of the embedded bytes themselves.
        ASSERT_TRUE(std::holds_alternative<std::string_view>(answer.body));
        // Compares addresses, not contents: a copied body would hold equal bytes but fail here.
        EXPECT_EQ(answer.bodyView().data(), embedded->data());
        EXPECT_EQ(answer.bodyView().size(), embedded->size());
    }
}

TEST(AssetAction, PathsNotEmbeddedAndOtherMethodsEndAtNotFound) {
    // The captured path must match an embedded one exactly, including case and slashes:
    // "/assets//css/style.css" captures "/css/style.css", which is no embedded path. HEAD is not
    // served by the GET route, and "/css/style.css" does not match its pattern.
    const std::pair<const char*, const char*> cases[] = {
        {"GET", "/assets/CSS/style.css"}, {"GET", "/assets/css/"},        {"GET", "/assets/"},
        {"GET", "/assets/css"},           {"GET", "/assets//css/style.css"}, {"GET", "/assets/css/style.css/"},
        {"GET", "/assets/nothing.js"},    {"POST", "/assets/css/style.css"}, {"HEAD", "/assets/css/style.css"},
        {"GET", "/css/style.css"},
    };
    for (const auto& [method, path] : cases) {
        const Answer answer = route(method, path);
        EXPECT_EQ(answer.status, 404u) << method << " " << path;
        EXPECT_EQ(answer.bodyView(), "<h1>404: File Not Found!</h1>") << method << " " << path;
    }
}
