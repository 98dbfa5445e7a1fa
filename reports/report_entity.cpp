/*
 * Describes the reports table to the mapping layer as one definition object, built once and then
 * only read. The field and unique-key lookups answer from that object, so a change to a column is
 * made in makeReportEntityDef alone, as long as the order of the fields stays the same.
 */
#include "reports/report_entity.hpp"

namespace kelvaran::reports {

namespace {

// The one name serves as both the entity-side name and the column name. The length limits are
// passed on as attribute texts, such as "minlen=1" and "maxlen=256"; nothing here checks them.
persist::FieldDef textField(std::string name, std::string typeName, std::string maxLength) {
    return persist::FieldDef{
        .entityFieldName = name,
        .columnName = name,
        .typeName = std::move(typeName),
        .sqlType = persist::SqlType::Text,
        .attributes = {"minlen=1", "maxlen=" + std::move(maxLength)},
        .nullable = false,
        .reference = std::nullopt,
    };
}

persist::EntityDef makeReportEntityDef() {
    return persist::EntityDef{
        .entityName = "Report",
        .tableName = "reports",
        .attributes = {"json", "sql=reports"},
        .key =
            persist::FieldDef{
                .entityFieldName = "Id",
                .columnName = "id",
                .typeName = "ReportId",
                .sqlType = persist::SqlType::Int64,
                .attributes = {},
                .nullable = false,
                .reference = persist::FieldReference{"Report", persist::SqlType::Int64},
            },
        .fields = {textField("name", "Text", "256"), textField("query", "Text", "5120"),
                   textField("variant", "ReportType", "16")},
        .uniques = {persist::UniqueDef{
            .name = "UniqueName",
            .dbName = "unique_name",
            .fields = {{"name", "name"}},
            .attributes = {},
        }},
        .foreigns = {},
        .extraLines = {},
        .derived = {"debug text"},
        .isSum = false,
    };
}

}  // namespace

const persist::EntityDef& reportEntityDef() {
    // A local static is initialised once even when threads call this together, and the references
    // handed out stay valid until the program ends.
    static const persist::EntityDef definition = makeReportEntityDef();
    return definition;
}

const persist::FieldDef& reportFieldDef(ReportField field) {
    const auto& definition = reportEntityDef();
    // The indexes follow the order of the fields list in makeReportEntityDef, so reordering that
    // list means changing these cases too.
    switch (field) {
    case ReportField::ReportId: return definition.key;
    case ReportField::ReportName: return definition.fields[0];
    case ReportField::ReportQuery: return definition.fields[1];
    case ReportField::ReportVariant: return definition.fields[2];
    }
    // Reached only for a value that is none of the enumerators.
    return definition.key;
}

std::vector<UniqueName> reportUniqueKeys(const Report& report) {
    return {UniqueName{report.reportName}};
}

std::vector<std::pair<std::string, std::string>> reportUniqueFields(const UniqueName&) {
    // The pairs are the same for every key, so the argument is not used; front() needs the
    // definition to keep its unique constraint first.
    return reportEntityDef().uniques.front().fields;
}

persist::Values reportUniqueValues(const UniqueName& key) { return {persist::Text{key.name}}; }

}  // namespace kelvaran::reports
