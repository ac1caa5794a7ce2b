#include "db/month_totals.hpp"

#include <fmt/format.h>

#include "db/kept_reads.hpp"

namespace lodra::db::month_totals {

namespace {

bool is_digit(char character) { return character >= '0' && character <= '9'; }

int two_digits(std::string_view text, std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

bool is_leap(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The month of "YYYY-MM-DD" when the text is exactly a valid calendar date,
// which SQLite reads as itself. Anything else (times, zones, days past the
// month's end that SQLite rolls over, year 0) is left to SQLite.
std::optional<Month> plain_date_month(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    for (std::size_t at : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
        if (!is_digit(text[at])) return std::nullopt;
    int const year = two_digits(text, 0) * 100 + two_digits(text, 2);
    int const month = two_digits(text, 5);
    int const day = two_digits(text, 8);
    if (year == 0 || month < 1 || month > 12 || day < 1) return std::nullopt;
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int const last_day = month == 2 && is_leap(year) ? 29 : kDays[month - 1];
    if (day > last_day) return std::nullopt;
    return year * 12 + (month - 1);
}

std::optional<Month> parse_month_text(std::string_view text) {
    if (text.size() != 7 || text[4] != '-') return std::nullopt;
    for (std::size_t at : {0u, 1u, 2u, 3u, 5u, 6u})
        if (!is_digit(text[at])) return std::nullopt;
    return (two_digits(text, 0) * 100 + two_digits(text, 2)) * 12 + two_digits(text, 5) - 1;
}

Result<RowMonth> sqlite_month(Statement& strftime, Statement const& row, int column) {
    strftime.reset();
    if (row.column_type(column) == Statement::ColumnType::Blob)
        TRY(strftime.bind(1, row.column_blob(column)));
    else
        TRY(strftime.bind(1, row.column_text(column)));
    if (!TRY(strftime.step()) || strftime.is_null(0)) return RowMonth{};
    auto const month = parse_month_text(strftime.column_text_view(0));
    return RowMonth{month.has_value(), month};
}

} // namespace

RowMonths::RowMonths(Connection& connection) : connection_(connection) {}

Result<RowMonth> RowMonths::month_of(Statement const& row, int column) {
    switch (row.column_type(column)) {
    case Statement::ColumnType::Null: return RowMonth{};
    case Statement::ColumnType::Text:
        if (auto const month = plain_date_month(row.column_text_view(column))) return RowMonth{true, month};
        break;
    default: break;
    }
    if (!strftime_) strftime_ = TRY(connection_.prepare("SELECT strftime('%Y-%m', ?1)"));
    return sqlite_month(*strftime_, row, column);
}

std::string month_text(Month month) { return fmt::format("{:04}-{:02}", month / 12, month % 12 + 1); }

Result<std::optional<Month>> month_of_unix_seconds(Connection& connection, std::int64_t seconds) {
    auto statement = TRY(connection.prepare("SELECT strftime('%Y-%m', ?1, 'unixepoch')"));
    TRY(statement.bind(1, seconds));
    if (!TRY(statement.step()) || statement.is_null(0)) return std::optional<Month>();
    return parse_month_text(statement.column_text(0));
}

namespace {

// One full pass; null when not exact.
Result<std::shared_ptr<Totals const>> read_totals(Connection& connection, month_rows::DatedTable table, Month before) {
    bool const by_category = table == month_rows::DatedTable::Expenses;
    // A full scan in rowid order: the rows are nearly all wanted, so an index
    // would only add a lookup per row.
    auto scan = TRY(connection.prepare(by_category ? "SELECT date, amount_cents, budget_category_id FROM expenses"
                                                   : "SELECT date, amount_cents, month FROM income_entries"));
    RowMonths months(connection);
    auto totals = std::make_shared<Totals>();
    std::shared_ptr<Totals const> const not_exact;
    // Every amount is summed into the grand total too: while that stays in
    // range, no partial sum in any order can overflow.
    std::int64_t grand_total = 0;
    auto month_slot = totals->by_month.end();
    while (TRY(scan.step())) {
        auto const [modelled, month] = TRY(months.month_of(scan, 0));
        if (!modelled) return not_exact;
        if (!month) continue;
        if (*month >= before) {
            if (totals->later_months.empty() || *totals->later_months.rbegin() != *month)
                totals->later_months.insert(*month);
            continue;
        }
        if (scan.column_type(1) != Statement::ColumnType::Integer) return not_exact;
        auto const cents = scan.column_int64(1);
        if (cents < 0 || __builtin_add_overflow(grand_total, cents, &grand_total)) return not_exact;
        if (month_slot == totals->by_month.end() || month_slot->first != *month)
            month_slot = totals->by_month.try_emplace(*month, 0).first;
        month_slot->second += cents;
        if (!by_category && totals->month_column_agrees)
            // The text itself is compared: parsing would let "2024-13" pass for 2025-01.
            totals->month_column_agrees =
                scan.column_type(2) == Statement::ColumnType::Text && scan.column_text_view(2) == month_text(*month);
        if (!by_category) continue;
        if (scan.column_type(2) != Statement::ColumnType::Integer) return not_exact;
        totals->by_category[scan.column_int64(2)] += cents;
    }
    return std::shared_ptr<Totals const>(std::move(totals));
}

} // namespace

Result<std::shared_ptr<Totals const>> totals_before(Connection& connection, month_rows::DatedTable table,
                                                    Month before) {
    auto& kept = TRY(kept_reads::current(connection))->totals;
    auto const key = std::make_pair(table, before);
    if (auto const found = kept.find(key); found != kept.end()) return found->second;
    auto totals = TRY(read_totals(connection, table, before));
    if (connection.in_autocommit()) kept.emplace(key, totals);
    return totals;
}

} // namespace lodra::db::month_totals
