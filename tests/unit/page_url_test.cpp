/*
 * Checks the URLs that renderPageUrl and appendPageUrl make from page values, then the HTML head
 * and the report icons. Each report page holds a ReportKey, whose text goes into the path without
 * percent-escaping. The head test expects the same stylesheet paths as the URL tests, so moving a
 * stylesheet changes both.
 */
#include "pages/frame.hpp"
#include "pages/page_url.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace kelvaran::pages;
using kelvaran::reports::ReportKey;
using kelvaran::reports::ReportType;

TEST(PageUrl, ConstantUrls) {
    EXPECT_EQ(renderPageUrl(ReportList{}), "/");
    EXPECT_EQ(renderPageUrl(ReportCreate{}), "/report");
    EXPECT_EQ(renderPageUrl(AssetScript{}), "/assets/js/script.js");
    EXPECT_EQ(renderPageUrl(AssetChartJS{}), "/assets/js/chart.min.js");
    EXPECT_EQ(renderPageUrl(AssetStyle{}), "/assets/css/style.css");
    EXPECT_EQ(renderPageUrl(AssetFont{}), "/assets/css/font-awesome.min.css");
    EXPECT_EQ(renderPageUrl(AssetBootstrap{}), "/assets/css/bootstrap.min.css");
}

TEST(PageUrl, ReportUrlsCarryTheKeyTextUnchanged) {
    struct Case {
        std::int64_t key;
        std::string show;
    };
    // Keys are written in base 64 without padding, 62 as "+" and 63 as "/". For example 127 = 1 *
    // 64 + 63 gives "B/", and the largest key gives "H" (its top 3 bits, 7) and ten slashes.
    const Case cases[] = {
        {0, "/report/A"},   {1, "/report/B"},   {62, "/report/+"},
        {63, "/report//"},  {127, "/report/B/"}, {4096, "/report/BAA"},
        {9223372036854775807, "/report/H//////////"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(renderPageUrl(ReportShow{ReportKey(c.key)}), c.show);
        EXPECT_EQ(renderPageUrl(ReportDelete{ReportKey(c.key)}), c.show);
        EXPECT_EQ(renderPageUrl(ReportUpdate{ReportKey(c.key)}), c.show + "/edit");
    }
    EXPECT_EQ(renderPageUrl(ReportUpdate{ReportKey(63)}), "/report///edit");
}

TEST(PageUrl, AppendWritesTheEscapedText) {
    std::string out = "href=\"";
    appendPageUrl(out, ReportUpdate{ReportKey(62)});
    EXPECT_EQ(out, "href=\"/report/+/edit");
}

TEST(PageFrame, HeadLoadsTheThreeStylesheetsInOrder) {
    // The expected text stops inside the last href, so whatever follows the head has to close the
    // quote and the tag first.
    EXPECT_EQ(pageHead(),
              "<!DOCTYPE html>\n<html><head><meta content=\"text/html; charset=UTF-8\" "
              "http-equiv=\"Content-Type\">\n<title>Kelvaran | Business Intelligence</title>\n"
              "<link rel=\"stylesheet\" href=\"/assets/css/bootstrap.min.css\">\n"
              "<link rel=\"stylesheet\" href=\"/assets/css/font-awesome.min.css\">\n"
              "<link rel=\"stylesheet\" href=\"/assets/css/style.css");
}

TEST(PageFrame, IconOfEachReportType) {
    EXPECT_EQ(reportIcon(ReportType::Table), "fa-table");
    EXPECT_EQ(reportIcon(ReportType::Progress), "fa-line-chart");
    EXPECT_EQ(reportIcon(ReportType::Ratio), "fa-pie-chart");
}
