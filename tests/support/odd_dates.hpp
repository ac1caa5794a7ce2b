// Date texts SQLite reads as the month they name, as another month, or as no
// date at all: the fixture for the reads that find a month's rows without
// date-parsing every row, against their plain strftime statements.
#pragma once

#include <set>
#include <vector>

#include "db/connection.hpp"

namespace lodra::testing {

inline constexpr char const* kOddDateTexts[] = {"2024-06-05 10:00",
                                                "2024-6-5",
                                                "2460470.5",
                                                "2024-02-31",
                                                "2024-02-29",
                                                "2023-02-29",
                                                "1900-02-29",
                                                "2000-02-29",
                                                "0000-02-29",
                                                "0000-01-01",
                                                "",
                                                "2024-06-05",
                                                "2024-06-30T23:00:00-05:00",
                                                "2024-07-01T01:00+05:00",
                                                "2024-05-31 24:00",
                                                "10:00",
                                                " 2024-06-05",
                                                "2024-06-05junk",
                                                "2024-13-01",
                                                "2024-00-10",
                                                "2024-06-00",
                                                "2024-06-3x",
                                                "2023-12-31T23:30-01:00",
                                                "9999-12-31",
                                                "-2024-06-05", // a year before 0
                                                "2024-06",
                                                "2024-06-",
                                                "now",
                                                "2026-02-28T23:00-05:00",
                                                "2026-03-01T01:00+05:00",
                                                "2026-03-14",
                                                "2026-04-01",
                                                "2026-02-10",
                                                "2024-06-15",
                                                "2024-06-15",
                                                "2026-03-31",
                                                "2026-03-1\u00e9",
                                                "0001-03-01",
                                                "1582-10-10"};

// The bytes of "2024-06-05" as a blob literal.
inline constexpr char const* kBlobDateLiteral = "X'323032342D30362D3035'";

// The years to check a month read at: the edges given, and every year SQLite
// reads from the dates stored in `table`, so that a year the fixture reaches
// (one before 0, say) cannot be left out of the list by hand.
inline std::vector<int> years_to_check(db::Connection& connection, char const* table, std::vector<int> edges) {
    std::set<int> years(edges.begin(), edges.end());
    auto statement = connection
                         .prepare(std::string("SELECT DISTINCT CAST(strftime('%Y', date) AS INTEGER) FROM ") + table +
                                  " WHERE strftime('%Y', date) IS NOT NULL")
                         .value();
    while (statement.step().value()) years.insert(static_cast<int>(statement.column_int64(0)));
    return {years.begin(), years.end()};
}

} // namespace lodra::testing
