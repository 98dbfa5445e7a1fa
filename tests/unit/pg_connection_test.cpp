// The PostgreSQL driver against the real server: the value of every column type, the readers
// and conversions of cell values, and the driver's errors.

#include "lib/pg/cell_conv.hpp"
#include "lib/pg/cell_text_from_server.hpp"
#include "lib/pg/connection.hpp"
#include "lib/pg/sql_error.hpp"
#include "support/postgres.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace kelvaran::pg {
namespace {

// The tests of this fixture share one connection, opened before the first and closed after the
// last. Session settings therefore carry over from test to test, and a test that changes one has
// to set it back.
class PgConnection : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        connection = Connection::open(test::testPostgres() + " application_name=kelvaran_pg_connection_test");
        // The expected offsets depend on this zone: +0100 in winter and +0200 in summer, so
        // 12:00:00.25 UTC on 1 July shows as 14:00:00.25 +0200.
        connection->query("SET TIME ZONE 'Europe/Berlin'");
    }
    static void TearDownTestSuite() { connection.reset(); }

    // The one cell of SELECT expression.
    static Cell value(const std::string& expression) {
        QueryResult result = connection->query("SELECT " + expression + " AS v");
        // ASSERT_EQ would not compile in a function that returns a value. If there is no row, the
        // at(0) below throws instead of reading past the end.
        EXPECT_EQ(result.rows.size(), 1u);
        return result.rows.at(0).at(0);
    }

    // The one row of the statement as fetched, its texts made as a table shows them straight
    // from the server's texts (cellTextFromServer), a NULL as an empty text and `true`. The
    // statement is read both row by row and whole, which must give the same.
    static std::pair<std::vector<std::string>, bool> streamedRow(const std::string& sql) {
        // Holds the outcome of the first fetch mode, against which the second is compared.
        std::optional<std::pair<std::vector<std::string>, bool>> first;
        for (const FetchMode mode : {FetchMode::RowByRow, FetchMode::Whole}) {
            RawResult raw = connection->fetch(sql, mode);
            // Only a result fetched whole stays in libpq's own memory.
            EXPECT_EQ(raw.heldByLibpq(), mode == FetchMode::Whole) << sql;
            EXPECT_EQ(raw.rowCount(), 1u);
            // The texts read in place and the rows taken out agree.
            std::vector<std::string> texts;
            bool hasNull = false;
            for (std::size_t c = 0; c < raw.columns.size(); ++c) {
                // A NULL has no text here. It is recorded as an empty string, and hasNull tells it
                // apart from a real empty text.
                const std::optional<std::string_view> text = raw.text(0, c);
                texts.push_back(text ? *cellTextFromServer(raw.types[c], *text) : std::string());
                hasNull = hasNull || !text;
            }
            // The size has to be read before takeRows, which leaves the raw result with no rows.
            const std::size_t textSize = raw.textSize();
            const TextRows rows = raw.takeRows();
            EXPECT_EQ(raw.rowCount(), 0u);
            EXPECT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows.textSize(), textSize);
            const TextRows::Row row = rows.at(0);
            EXPECT_EQ(row.hasNull(), hasNull);
            for (std::size_t c = 0; c < row.size(); ++c) {
                // The column types stay in the raw result after its rows are taken, so they can
                // still drive the conversion.
                EXPECT_EQ(row.isNull(c) ? std::string() : *cellTextFromServer(raw.types[c], row[c]), texts[c]);
            }
            std::pair<std::vector<std::string>, bool> got{texts, hasNull};
            if (first) {
                EXPECT_EQ(got, *first) << sql << " read whole";
            } else {
                first = std::move(got);
            }
        }
        return *first;
    }

    static inline std::unique_ptr<Connection> connection;
};

TEST_F(PgConnection, CellTextOfEveryColumnType) {
    // Numerics are shown as reduced fractions: 12.50 is 1250/100, hence "25 % 2", and a negative
    // numerator gets parentheses. Floats use plain notation from 0.1 up to but not including 10^7,
    // and an exponent outside that range. Intervals become seconds, so 100 hours is 360000. A
    // timetz keeps the offset it was written with, while a timestamptz is shown in the session's
    // zone.
    const std::pair<const char*, const char*> cases[] = {
        {"true", "True"},
        {"false", "False"},
        {"7::smallint", "7"},
        {"-5::integer", "-5"},
        {"9223372036854775807::bigint", "9223372036854775807"},
        {"(-9223372036854775807 - 1)::bigint", "-9223372036854775808"},
        {"4294967295::oid", "4294967295"},
        {"'4294967295'::xid", "4294967295"},
        {"0.01::float8", "1.0e-2"},
        {"1::float8", "1.0"},
        {"0.1::float8", "0.1"},
        {"1234567::float8", "1234567.0"},
        {"1e7::float8", "1.0e7"},
        {"12345678::float8", "1.2345678e7"},
        {"'-0'::float8", "-0.0"},
        {"0::float8", "0.0"},
        {"1.5::real", "1.5"},
        {"0.1::real", "0.1"},
        {"'NaN'::float8", "NaN"},
        {"'Infinity'::float8", "Infinity"},
        {"'-Infinity'::real", "-Infinity"},
        {"12.50::numeric", "25 % 2"},
        {"1.25::numeric", "5 % 4"},
        {"-1.5::numeric", "(-3) % 2"},
        {"10::numeric", "10 % 1"},
        {"0.000::numeric", "0 % 1"},
        {"123456789012345678901234567890.5::numeric", "246913578024691357802469135781 % 2"},
        // 19 digits fit in 64 bits, 20 do not.
        {"9999999999999999999::numeric", "9999999999999999999 % 1"},
        {"-1234567890.123456789::numeric", "(-1234567890123456789) % 1000000000"},
        {"0.0000000000000000005::numeric", "1 % 2000000000000000000"},
        {"18446744073709551616::numeric", "18446744073709551616 % 1"},
        {"-0.00000000000000000025::numeric", "(-1) % 4000000000000000000"},
        {"'2016-03-01'::date", "2016-03-01"},
        {"'0900-01-02'::date", "0900-01-02"},
        {"'14:05:09'::time", "14:05:09"},
        {"'14:05:09.5'::time", "14:05:09.5"},
        {"'00:00:00.000001'::time", "00:00:00.000001"},
        {"'24:00:00'::time", "24:00:00"},
        {"'14:05:09+01'::timetz", "14:05:09 +0100"},
        {"'14:05:09.25-05'::timetz", "14:05:09.25 -0500"},
        {"'2016-03-01 14:05:09.5'::timestamp", "2016-03-01 14:05:09.5"},
        {"'2016-03-01 14:05:09'::timestamp", "2016-03-01 14:05:09"},
        {"'2016-02-29 23:59:59.999999'::timestamp", "2016-02-29 23:59:59.999999"},
        {"'0001-01-01 00:00:00'::timestamp", "0001-01-01 00:00:00"},
        {"'10000-01-01 00:00:00.5'::timestamp", "10000-01-01 00:00:00.5"},
        {"'10000-12-31'::date", "10000-12-31"},
        {"'2016-03-01 14:05:09+01'::timestamptz", "2016-03-01 14:05:09 +0100"},
        {"'2016-07-01 12:00:00.25+00'::timestamptz", "2016-07-01 14:00:00.25 +0200"},
        {"'1:30:00'::interval", "5400"},
        {"'-01:30:00'::interval", "-5400"},
        {"'00:00:00.5'::interval", "0.5"},
        {"'-00:00:01.25'::interval", "-1.25"},
        {"'100 hours'::interval", "360000"},
        {"'x'::text", "x"},
        {"'é ü'::varchar", "é ü"},
        {"'a'::char(3)", "a  "},
        {"'pg'::name", "pg"},
        {"'q'::\"char\"", "q"},
        {"'<a/>'::xml", "<a/>"},
        {"'\\x01ff'::bytea", "\\x01ff"},
        {"'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid", "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"},
        {"'{\"a\": 1}'::jsonb", "{\"a\": 1}"},
        // "?" is sent as written, so PostgreSQL's own operators work.
        {"'{\"a\": 1}'::jsonb ? 'a'", "True"},
    };
    for (const auto& [expression, expected] : cases) {
        auto text = cellText(value(expression));
        // Stops the test here, because the next line dereferences the text.
        ASSERT_TRUE(text.has_value()) << expression;
        EXPECT_EQ(*text, expected) << expression;
        // The texts made straight from the server's texts are the same.
        EXPECT_EQ(streamedRow(std::string("SELECT ") + expression + " AS v"),
                  std::make_pair(std::vector<std::string>{expected}, false))
            << expression;
    }
    // cellText gives no text for a NULL, while streamedRow turns it into an empty text and sets
    // the flag for the whole row.
    EXPECT_FALSE(cellText(value("NULL::integer")).has_value());
    EXPECT_EQ(streamedRow("SELECT 1.5::numeric, NULL::integer, 'x'::text"),
              std::make_pair(std::vector<std::string>{"3 % 2", "", "x"}, true));
    EXPECT_EQ(value("NULL::text"), Cell(Null{}));
}

TEST_F(PgConnection, CellAsDouble) {
    // Dates count days from 1858-11-17, so the day after it is 1. Times and intervals are seconds,
    // and a timestamptz is seconds since 1970 in UTC: 2016-03-01 is 16861 days after that start,
    // and 16861 * 86400 + 50709.5 = 1456841109.5. Numerics must round to the nearest double, which
    // is why 0.1 and 0.3 are compared exactly.
    const std::pair<const char*, double> cases[] = {
        {"true", 1},
        {"false", 0},
        {"4294967295::oid", 4294967295.0},
        {"12.50::numeric", 12.5},
        {"0.1::numeric", 0.1},
        {"0.3::numeric", 0.3},
        {"123456789.123456789::numeric", 123456789.123456789},
        {"-0.000000000000000000001::numeric", -1e-21},
        {"1e300::numeric", 1e300},
        // 2^53 + 1 lies halfway between two doubles: ties go to the even one.
        {"9007199254740993::numeric", 9007199254740992.0},
        {"9007199254740995::numeric", 9007199254740996.0},
        {"'1858-11-18'::date", 1},
        {"'2016-03-01'::date", 57448},
        {"'00:01:00.5'::time", 60.5},
        {"'1970-01-01 01:00:00+01'::timestamptz", 0},
        {"'2016-03-01 14:05:09.5+00'::timestamptz", 1456841109.5},
        {"'1969-12-31 23:59:59.5+00'::timestamptz", -0.5},
        {"'-01:30:00'::interval", -5400},
        {"' 1e3'::text", 1000},
        {"'-2.5'::varchar", -2.5},
    };
    for (const auto& [expression, expected] : cases) {
        auto number = cellDouble(value(expression));
        ASSERT_TRUE(number.has_value()) << expression;
        EXPECT_EQ(*number, expected) << expression;
    }
    // A timestamp without a zone names no instant, so it gives no number, although a timestamptz
    // does. A time with an offset is refused too, unlike a plain time.
    for (const char* expression :
         {"NULL::float8", "'2016-03-01 14:05:09'::timestamp", "'14:05:09+01'::timetz", "'abc'::text"}) {
        EXPECT_FALSE(cellDouble(value(expression)).has_value()) << expression;
    }
    // NaN is unequal to itself, so it cannot stand in the table above.
    EXPECT_TRUE(std::isnan(*cellDouble(value("'NaN'::float8"))));
}

TEST_F(PgConnection, CellAsLocalDateTime) {
    // The time is in picoseconds since midnight: 50709 seconds times 10^12. The LL suffix makes
    // the product 64 bits wide, as it would overflow an int.
    const LocalTimestamp expected{Date{57448}, TimeOfDay{(14 * 3600 + 5 * 60 + 9) * 1'000'000'000'000LL}};
    for (const char* expression :
         {"'2016-03-01 14:05:09'::timestamp", "'2016-03-01 14:05:09+01'::timestamptz",
          "' 2016-03-01 14:05:09 '::text"}) {
        auto stamp = cellLocalTimestamp(value(expression));
        ASSERT_TRUE(stamp.has_value()) << expression;
        EXPECT_EQ(*stamp, expected) << expression;
    }
    // The server's clock time in its zone, not the instant shifted anywhere.
    EXPECT_EQ(cellLocalTimestamp(value("'2016-03-01 13:05:09+00'::timestamptz")), expected);
    // Both a date and a time are required; neither half is filled in with a default.
    for (const char* expression : {"'2016-03-01'::date", "'14:05:09'::time", "1", "NULL::timestamp"}) {
        EXPECT_FALSE(cellLocalTimestamp(value(expression)).has_value()) << expression;
    }
}

// Values that the cell types cannot hold are reported as ValueError by the query itself, not later
// when a cell is read. An interval with a day or month part is among them, although '100 hours' is
// accepted, because PostgreSQL keeps days and months apart from hours.
TEST_F(PgConnection, ServerTextsThatMakeNoValueFailTheQuery) {
    for (const char* expression :
         {"'NaN'::numeric", "'Infinity'::numeric", "'1 day'::interval", "'1 mon'::interval",
          "'infinity'::date", "'2016-03-01 BC'::date", "'-infinity'::timestamp"}) {
        EXPECT_THROW(connection->query(std::string("SELECT ") + expression), ValueError) << expression;
        // The value that fails stands in the second column here, so a good first column must not
        // hide it.
        EXPECT_THROW(connection->fetch(std::string("SELECT 1, ") + expression, FetchMode::Whole), ValueError)
            << expression;
        // The connection is ready for the next statement.
        EXPECT_EQ(cellText(value("1")), "1");
    }
    // India's offset of 5:30 is not a whole number of hours, and a timestamptz shown with it makes
    // no value.
    connection->query("SET TIME ZONE 'Asia/Kolkata'");
    for (const FetchMode mode : {FetchMode::RowByRow, FetchMode::Whole}) {
        // The first row has two bad cells, t and then q, and the second row has another in q. The
        // error must name t in both fetch modes.
        try {
            // The first text that makes no value, row by row and left to right, is the one named.
            connection->fetch("SELECT 1 AS n, '2016-03-01 14:05:09+00'::timestamptz AS t, "
                              "'NaN'::numeric AS q UNION ALL SELECT 2, NULL, 'NaN'",
                              mode);
            ADD_FAILURE() << "an offset of 5:30 made a value";
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "cannot read the timestamp with time zone value 2016-03-01 19:35:09+05:30 "
                      "(type 1184) in column t");
        }
    }
    // Column n is fine, so the message must name q, with the server's text and type number.
    try {
        streamedRow("SELECT 1.5 AS n, 'NaN'::numeric AS q");
        ADD_FAILURE() << "a numeric NaN made a text";
    } catch (const ValueError& e) {
        EXPECT_EQ(std::string(e.what()), "cannot read the numeric value NaN (type 1700) in column q");
    }
    // The connection is shared, so the zone goes back to the one set for the suite; otherwise
    // tests run later would see other offsets.
    connection->query("SET TIME ZONE 'Europe/Berlin'");
}

// A query that finds no rows still reports its column names. Statements that return no result set,
// among them empty and comment-only ones, give neither columns nor rows and are not errors.
TEST_F(PgConnection, ResultsWithoutRowsOrColumns) {
    QueryResult result = connection->query("SELECT 1 AS a, 'x' AS b");
    EXPECT_EQ(result.columns, (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(result.rows.size(), 1u);
    EXPECT_EQ(result.rows[0], (std::vector<Cell>{std::int64_t{1}, std::string("x")}));

    result = connection->query("SELECT 1 AS a WHERE false");
    EXPECT_EQ(result.columns, (std::vector<std::string>{"a"}));
    EXPECT_TRUE(result.rows.empty());

    // A temporary table belongs to the session and vanishes when the connection closes, so nothing
    // has to be dropped.
    connection->query("CREATE TEMP TABLE pg_connection_update (n int)");
    for (const char* sql : {"", "  ", "UPDATE pg_connection_update SET n = 1", "-- nothing"}) {
        result = connection->query(sql);
        EXPECT_TRUE(result.columns.empty()) << sql;
        EXPECT_TRUE(result.rows.empty()) << sql;
    }
}

// Uses connections of its own rather than the shared one, since each failure leaves its connection
// unfit for further statements.
TEST(PgErrors, ExecuteFailures) {
    auto connection = Connection::open(test::testPostgres());
    try {
        connection->query("SELEC 1");
        ADD_FAILURE() << "no error";
    } catch (const SqlError& e) {
        // The message is made of the failing step, libpq's status name and the server's text,
        // including its line break and the position marker.
        EXPECT_EQ(std::string(e.what()),
                  "execute: PGRES_FATAL_ERROR: ERROR:  syntax error at or near \"SELEC\"\n"
                  "LINE 1: SELEC 1\n        ^\n");
        EXPECT_EQ(e.state(), "42601");
        EXPECT_EQ(e.nativeError(), 7);  // PGRES_FATAL_ERROR
    }
    // After a failure the transaction is aborted; the pool closes such a connection.
    connection = Connection::open(test::testPostgres());
    try {
        // The server takes only one command in a prepared statement, so a string with two is
        // refused as a whole.
        connection->query("SELECT 1; SELECT 2");
        ADD_FAILURE() << "no error";
    } catch (const SqlError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "execute: PGRES_FATAL_ERROR: ERROR:  cannot insert multiple commands into a "
                  "prepared statement\n");
    }
}

TEST(PgErrors, ConnectFailure) {
    try {
        // Nothing is expected to listen on port 1, so the attempt fails without a server taking
        // part.
        Connection::open("host=127.0.0.1 port=1 connect_timeout=5");
        ADD_FAILURE() << "connected";
    } catch (const SqlError& e) {
        const std::string message = e.what();
        // Only the start and the end are compared, because the reason in between depends on the
        // operating system.
        EXPECT_TRUE(message.starts_with("connect: connection to server at \"127.0.0.1\", port 1 failed: "))
            << message;
        EXPECT_TRUE(message.ends_with("\n")) << message;
        // SQLSTATE codes come from the server, and none was reached, so the state is empty. The
        // native error is a connection status here, not a result status as in the test above.
        EXPECT_EQ(e.state(), "");
        EXPECT_EQ(e.nativeError(), 1);  // CONNECTION_BAD
        EXPECT_TRUE(sqlErrorDebugText(e).starts_with(
            "SqlError {state = \"\", nativeError = 1, message = \"connect: connection to server"));
    }
    // A malformed connection string fails with the same error type as an unreachable server.
    EXPECT_THROW(Connection::open("this is no connection string"), SqlError);
}

TEST(PgErrors, DebugText) {
    // The literal is split before "1" because \xa9 would otherwise take the digit as part of the
    // hex escape. The output has the same problem: é is written as \233, its code point in
    // decimal, and \& keeps the following 1 from being read as part of that number.
    EXPECT_EQ(sqlErrorDebugText(SqlError("42601", 7, "x\n\"\xc3\xa9" "1")),
              R"(SqlError {state = "42601", nativeError = 7, message = "x\n\"\233\&1"})");
}

TEST(CellReaders, TextAsNumber) {
    // White space may come first, and a number too large for a double becomes infinity instead of
    // failing.
    const std::pair<const char*, double> good[] = {
        {"1.5", 1.5},   {" \t\n-2", -2},  {"1e3", 1000},  {"1E+3", 1000},
        {"25e-1", 2.5}, {"0", 0},        {"007", 7},     {"1e400", std::numeric_limits<double>::infinity()},
        {"Infinity", std::numeric_limits<double>::infinity()},
        {"-Infinity", -std::numeric_limits<double>::infinity()},
    };
    for (const auto& [text, expected] : good) {
        auto number = readNumber(text);
        ASSERT_TRUE(number.has_value()) << text;
        EXPECT_EQ(*number, expected) << text;
    }
    EXPECT_TRUE(std::isnan(*readNumber("NaN")));
    EXPECT_TRUE(std::isnan(*readNumber("-NaN")));
    // Refused here are trailing characters, even a space, a leading plus sign, and a point without
    // digits on both sides. The plus sign is allowed only in an exponent, as in "1E+3". Short or
    // lower-case names such as "inf" and "nan" are refused as well, though strtod would take them.
    for (const char* text : {"", " ", "abc", "1.5 ", "1,5", ".5", "5.", "+5", "1e", "1e+", "- 1",
                             "inf", "nan", "0x10", "1.5x"}) {
        EXPECT_FALSE(readNumber(text).has_value()) << text;
    }
}

TEST(CellReaders, TextAsDateTime) {
    // White space around the whole text is skipped, but the date and time must be separated by
    // exactly one space.
    auto stamp = readDateTime("  2016-03-01 14:05:09.5\n");
    ASSERT_TRUE(stamp.has_value());
    EXPECT_EQ(stamp->date.mjd, 57448);
    EXPECT_EQ(stamp->time.picoseconds, (14 * 3600 + 5 * 60 + 9) * 1'000'000'000'000LL + 500'000'000'000LL);
    // The fields have fixed widths and are checked against the calendar: "2016-3-1" fails for its
    // missing zeros, and 30 February for not existing. An offset is refused too, because the
    // result has no place for a zone.
    for (const char* text : {"2016-03-01", "14:05:09", "2016-03-01T14:05:09", "2016-02-30 00:00:00",
                             "2016-03-01 25:00:00", "2016-03-01  14:05:09", "2016-3-1 14:05:09",
                             "2016-03-01 14:05:09.", "2016-03-01 14:05:09+01", ""}) {
        EXPECT_FALSE(readDateTime(text).has_value()) << text;
    }
}

TEST(CellReaders, DoubleStandardText) {
    // The rows around 0.1 and 10^7 mark where the notation changes: 0.099 becomes "9.9e-2" while
    // 0.1 stays plain, and 1234567.5 stays plain while 1e7 becomes "1.0e7". At least one digit
    // follows the point in either form, and negative zero keeps its sign.
    const std::pair<double, const char*> cases[] = {
        {1.0, "1.0"},         {0.5, "0.5"},        {0.1, "0.1"},        {1234567.0, "1234567.0"},
        {1234567.5, "1234567.5"}, {0.01, "1.0e-2"}, {0.099, "9.9e-2"},  {1e7, "1.0e7"},
        {12345678.0, "1.2345678e7"}, {-2.5, "-2.5"}, {-0.0, "-0.0"},    {0.0, "0.0"},
        {100.0, "100.0"},     {1e22, "1.0e22"},     {5e-324, "5.0e-324"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto& [x, expected] : cases) EXPECT_EQ(doubleCellText(x), expected) << expected;
}

}  // namespace
}  // namespace kelvaran::pg
