#pragma once
// What the relational mapping layer is told about report definitions: the table "reports",
// its columns and their attributes, the unique constraint on the name, the field selectors and
// the per-field reading and replacing of a stored report.

#include "lib/persist/entity.hpp"
#include "lib/persist/value.hpp"
#include "reports/report.hpp"

#include <string>
#include <utility>
#include <vector>

namespace kelvaran::reports {

// The table's columns, the key first.
enum class ReportField { ReportId, ReportName, ReportQuery, ReportVariant };

// The one entity definition, the same for the whole run:
//   CREATE TABLE "reports"("id" INTEGER PRIMARY KEY,"name" VARCHAR NOT NULL,...)
const persist::EntityDef& reportEntityDef();

inline constexpr ReportField reportIdField() { return ReportField::ReportId; }

// The key field for ReportField::ReportId, otherwise that field's row of the definition.
const persist::FieldDef& reportFieldDef(ReportField field);

// The one unique key of a report: its name.
struct UniqueName {
    std::string name;
    bool operator==(const UniqueName&) const = default;
};

std::vector<UniqueName> reportUniqueKeys(const Report& report);
// The (entity-side name, column) pairs of the key: ("name", "name").
std::vector<std::pair<std::string, std::string>> reportUniqueFields(const UniqueName& key);
// The key's stored values: the name as a text.
persist::Values reportUniqueValues(const UniqueName& key);

// The value type that each field selector reads and replaces.
template <ReportField F> struct ReportFieldType;
template <> struct ReportFieldType<ReportField::ReportId> { using type = ReportId; };
template <> struct ReportFieldType<ReportField::ReportName> { using type = std::string; };
template <> struct ReportFieldType<ReportField::ReportQuery> { using type = std::string; };
template <> struct ReportFieldType<ReportField::ReportVariant> { using type = ReportType; };

// A reader and a replacer of one field of a stored report.
template <class T>
struct ReportFieldLens {
    T (*get)(const ReportEntity&);
    ReportEntity (*set)(const ReportEntity&, T);
};

template <ReportField F>
constexpr ReportFieldLens<typename ReportFieldType<F>::type> reportFieldLens() {
    using T = typename ReportFieldType<F>::type;
    if constexpr (F == ReportField::ReportId) {
        return {[](const ReportEntity& e) { return e.entityKey; },
                [](const ReportEntity& e, T key) { return ReportEntity{key, e.entityVal}; }};
    } else if constexpr (F == ReportField::ReportName) {
        return {[](const ReportEntity& e) { return e.entityVal.reportName; },
                [](const ReportEntity& e, T name) {
                    const Report& r = e.entityVal;
                    return ReportEntity{e.entityKey,
                                        Report{std::move(name), r.reportQuery, r.reportVariant}};
                }};
    } else if constexpr (F == ReportField::ReportQuery) {
        return {[](const ReportEntity& e) { return e.entityVal.reportQuery; },
                [](const ReportEntity& e, T query) {
                    const Report& r = e.entityVal;
                    return ReportEntity{e.entityKey,
                                        Report{r.reportName, std::move(query), r.reportVariant}};
                }};
    } else {
        return {[](const ReportEntity& e) { return e.entityVal.reportVariant; },
                [](const ReportEntity& e, T type) {
                    const Report& r = e.entityVal;
                    return ReportEntity{e.entityKey, Report{r.reportName, r.reportQuery, type}};
                }};
    }
}

}  // namespace kelvaran::reports
