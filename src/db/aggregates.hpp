// Average monthly income and expenses over past calendar months, each with
// the number of months that carried data. The financial-health figures, the
// projection and retirement inputs and the dashboard's budget summary use
// them; none of them writes anything.
//
// The current month is the UTC month of clock::now() (bound as a parameter so
// that tests can pin it): near midnight at a month's turn it may differ from
// the user's local month. Rows of the current month and later never count,
// and neither do rows whose date SQLite cannot read (their month is null).
#pragma once

#include <cstdint>

#include "core/error.hpp"
#include "db/connection.hpp"

namespace lodra::db::aggregates {

// The average per month with data (sum / month count, truncating toward
// zero; 0 when no month has data) and that month count.
struct MonthlyAverage {
    std::int64_t average_cents = 0;
    std::int64_t month_count = 0;
    friend bool operator==(MonthlyAverage const&, MonthlyAverage const&) = default;
};

// Over every month before the current one.
Result<MonthlyAverage> avg_monthly_income(Connection& connection);
Result<MonthlyAverage> avg_monthly_expenses(Connection& connection);

// Over the `months` complete months before the current one only; 0 or less
// covers nothing.
Result<MonthlyAverage> avg_monthly_income_recent(Connection& connection, std::int64_t months);
Result<MonthlyAverage> avg_monthly_expenses_recent(Connection& connection, std::int64_t months);

// clock::now() as Unix seconds, the value bound wherever these reads would
// otherwise ask SQLite for 'now' (used as "?N, 'unixepoch'").
std::int64_t now_unix_seconds();

} // namespace lodra::db::aggregates
