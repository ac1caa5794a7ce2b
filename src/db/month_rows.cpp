#include "db/month_rows.hpp"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "db/kept_reads.hpp"

namespace lodra::db::month_rows {

namespace {

std::string_view table_name(DatedTable table) { return table == DatedTable::Expenses ? "expenses" : "income_entries"; }

bool has_month_prefix(std::string_view date) {
    auto digit = [&](std::size_t at) { return date[at] >= '0' && date[at] <= '9'; };
    return date.size() >= 8 && digit(0) && digit(1) && digit(2) && digit(3) && date[4] == '-' && digit(5) && digit(6) &&
           date[7] == '-';
}

int days_in_month(int year, int month) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool const leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// The plain dates of a month as an index range; an empty one (first after
// last) for year 0, whose dates are left to SQLite.
struct DayRange {
    std::string first;
    std::string last;
};

DayRange plain_days(int month_index) {
    auto const year = month_index / 12;
    auto const month = month_index % 12 + 1;
    if (year == 0) return {"1", "0"};
    return {fmt::format("{:04}-{:02}-01", year, month),
            fmt::format("{:04}-{:02}-{:02}", year, month, days_in_month(year, month))};
}

// The ids of the rows in the index range of the month before through the
// month after that are not plain dates of their own month.
Result<std::vector<std::int64_t>> unplain_rows_near(Connection& connection, DatedTable table, int month_index) {
    auto statement = TRY(connection.prepare(fmt::format(
        "SELECT id FROM {} WHERE date >= ?1 AND date < ?2 AND NOT (length(date) = 10 AND "
        "substr(date, 10) BETWEEN '0' AND '9' AND ((date >= ?3 AND date <= ?4) OR (date >= ?5 AND date <= ?6) OR "
        "(date >= ?7 AND date <= ?8)))",
        table_name(table))));
    auto prefix = [](int index, char last) { return fmt::format("{:04}-{:02}{}", index / 12, index % 12 + 1, last); };
    // Year 0 has no month before it in the text, and 9999 none after.
    TRY(statement.bind(1, month_index == 0 ? std::string("0000-01-") : prefix(month_index - 1, '-')));
    TRY(statement.bind(2, month_index == 9999 * 12 + 11 ? std::string("9999-12.") : prefix(month_index + 1, '.')));
    int parameter = 3;
    for (int index : {month_index - 1, month_index, month_index + 1}) {
        auto const days = index >= 0 && index <= 9999 * 12 + 11 ? plain_days(index) : DayRange{"1", "0"};
        TRY(statement.bind(parameter++, days.first));
        TRY(statement.bind(parameter++, days.last));
    }
    std::vector<std::int64_t> ids;
    while (TRY(statement.step())) ids.push_back(statement.column_int64(0));
    return ids;
}

// A stored date value as the index orders it: text or blob.
struct DateValue {
    bool blob = false;
    std::string bytes;
};

Result<void> bind_date(Statement& statement, int index, DateValue const& value) {
    if (!value.blob) return statement.bind(index, std::string_view(value.bytes));
    return statement.bind(index, Blob(reinterpret_cast<std::byte const*>(value.bytes.data()), value.bytes.size()));
}

// The ids of the rows whose date does not begin "DDDD-DD-".
Result<std::vector<std::int64_t>> rows_with_odd_dates(Connection& connection, DatedTable table) {
    auto const name = table_name(table);
    auto at_or_after = TRY(connection.prepare(
        fmt::format("SELECT date, typeof(date) FROM {} WHERE date >= ?1 ORDER BY date LIMIT 1", name)));
    auto after = TRY(connection.prepare(
        fmt::format("SELECT date, typeof(date) FROM {} WHERE date > ?1 ORDER BY date LIMIT 1", name)));
    auto ids_of = TRY(connection.prepare(fmt::format("SELECT id FROM {} WHERE date = ?1", name)));

    std::vector<std::int64_t> ids;
    DateValue cursor{false, ""};
    bool inclusive = true;
    while (true) {
        auto& seek = inclusive ? at_or_after : after;
        seek.reset();
        TRY(bind_date(seek, 1, cursor));
        if (!TRY(seek.step())) break;
        DateValue const value{seek.column_text(1) == "blob", seek.column_text(0)};
        if (!value.blob && has_month_prefix(value.bytes)) {
            cursor = {false, value.bytes.substr(0, 7) + "."};
            inclusive = true;
        } else {
            ids_of.reset();
            TRY(bind_date(ids_of, 1, value));
            while (TRY(ids_of.step())) ids.push_back(ids_of.column_int64(0));
            cursor = value;
            inclusive = false;
        }
    }
    return ids;
}

std::string id_list_json(std::vector<std::int64_t> const& ids) {
    std::string list = "[";
    for (std::size_t index = 0; index < ids.size(); ++index) {
        if (index > 0) list += ',';
        list += std::to_string(ids[index]);
    }
    return list + "]";
}

} // namespace

Result<MonthRows> month_rows(Connection& connection, DatedTable table, std::int32_t year, std::int32_t month) {
    if (year > 9999 || month < 1 || month > 12) return MonthRows{"1", "0", "[]"};
    auto& kept = *TRY(kept_reads::current(connection));
    bool const keep = connection.in_autocommit(); // nothing uncommitted is kept

    std::vector<std::int64_t> tested;
    if (auto const found = kept.odd_date_ids.find(table); found != kept.odd_date_ids.end()) {
        tested = found->second;
    } else {
        tested = TRY(rows_with_odd_dates(connection, table));
        if (keep) kept.odd_date_ids.emplace(table, tested);
    }
    // A date before year 0 ("-0044-03-15") never begins with four digits, so
    // every row of such a month is among the odd ones, tested one by one.
    if (year < 0) return MonthRows{"1", "0", id_list_json(tested)};
    // An id in both lists (a text like "2024-06" inside the range) is read
    // once all the same: the statement asks "id IN (...)".
    auto const month_index = year * 12 + (month - 1);
    auto const key = std::make_pair(table, month_index);
    if (auto const found = kept.unplain_near_month.find(key); found != kept.unplain_near_month.end()) {
        tested.insert(tested.end(), found->second.begin(), found->second.end());
    } else {
        auto const near = TRY(unplain_rows_near(connection, table, month_index));
        if (keep) kept.unplain_near_month.emplace(key, near);
        tested.insert(tested.end(), near.begin(), near.end());
    }
    auto const days = plain_days(month_index);
    return MonthRows{days.first, days.last, id_list_json(tested)};
}

std::string month_rows_sql(DatedTable table, std::string_view columns, int first_parameter) {
    auto const name = table_name(table);
    return fmt::format("SELECT {1} FROM {0} WHERE date >= ?{2} AND date <= ?{3} AND length(date) = 10 AND "
                       "substr(date, 10) BETWEEN '0' AND '9' UNION ALL "
                       "SELECT {1} FROM {0} WHERE id IN (SELECT value FROM json_each(?{4})) "
                       "AND strftime('%Y', date) = ?1 AND strftime('%m', date) = ?2",
                       name, columns, first_parameter, first_parameter + 1, first_parameter + 2);
}

Result<void> bind_month_rows(Statement& statement, int first_parameter, MonthRows const& rows) {
    TRY(statement.bind(first_parameter, rows.first_day));
    TRY(statement.bind(first_parameter + 1, rows.last_day));
    TRY(statement.bind(first_parameter + 2, rows.tested_ids));
    return {};
}

} // namespace lodra::db::month_rows
