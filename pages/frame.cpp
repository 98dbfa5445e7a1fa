/*
 * Supplies the opening markup, put together once from fixed text and asset addresses, and a plain
 * lookup from report type to icon class.
 */
#include "pages/frame.hpp"

#include "pages/page_url.hpp"

namespace kelvaran::pages {

const std::string& pageHead() {
    static const std::string head = [] {
        std::string out;
        out += "<!DOCTYPE html>\n<html><head><meta content=\"text/html; charset=UTF-8\" "
               "http-equiv=\"Content-Type\">\n<title>Kelvaran | Business Intelligence</title>\n"
               "<link rel=\"stylesheet\" href=\"";
        appendPageUrl(out, AssetBootstrap{});
        out += "\">\n<link rel=\"stylesheet\" href=\"";
        appendPageUrl(out, AssetFont{});
        out += "\">\n<link rel=\"stylesheet\" href=\"";
        // Linked last, so that its rules win over equally specific ones in the two stylesheets
        // before it.
        appendPageUrl(out, AssetStyle{});
        return out;
    }();
    return head;
}

std::string_view reportIcon(reports::ReportType type) {
    switch (type) {
        case reports::ReportType::Table: return "fa-table";
        case reports::ReportType::Progress: return "fa-line-chart";
        case reports::ReportType::Ratio: return "fa-pie-chart";
    }
    // Reached for a value outside the three named types, which then gets the table icon.
    return "fa-table";
}

}  // namespace kelvaran::pages
