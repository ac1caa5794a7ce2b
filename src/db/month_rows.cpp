#include "db/month_rows.hpp"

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

// The index range of the month before through the month after.
Candidates candidate_range(std::int32_t year, std::int32_t month) {
    if (year < 0 || year > 9999 || month < 1 || month > 12) return {};
    auto const index = year * 12 + (month - 1);
    auto prefix = [](int month_index, char last) {
        return fmt::format("{:04}-{:02}{}", month_index / 12, month_index % 12 + 1, last);
    };
    // Year 0 has no month before it in the text, and 9999 none after.
    auto const from = index == 0 ? std::string("0000-01-") : prefix(index - 1, '-');
    auto const to = index == 9999 * 12 + 11 ? std::string("9999-12.") : prefix(index + 1, '.');
    return {from, to, {}};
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

Result<Candidates> candidates(Connection& connection, DatedTable table, std::int32_t year, std::int32_t month) {
    auto range = candidate_range(year, month);
    auto& kept = TRY(kept_reads::current(connection))->odd_date_ids;
    if (auto const found = kept.find(table); found != kept.end()) {
        range.odd_ids = found->second;
        return range;
    }
    range.odd_ids = id_list_json(TRY(rows_with_odd_dates(connection, table)));
    if (connection.in_autocommit()) kept.emplace(table, range.odd_ids);
    return range;
}

std::string candidate_rows_sql(DatedTable table, std::string_view columns, int first_parameter) {
    auto const name = table_name(table);
    return fmt::format("SELECT {1} FROM {0} WHERE date >= ?{2} AND date < ?{3} UNION ALL "
                       "SELECT {1} FROM {0} WHERE id IN (SELECT value FROM json_each(?{4})) "
                       "AND NOT (date >= ?{2} AND date < ?{3})",
                       name, columns, first_parameter, first_parameter + 1, first_parameter + 2);
}

Result<void> bind_candidates(Statement& statement, int first_parameter, Candidates const& candidates) {
    TRY(statement.bind(first_parameter, candidates.from));
    TRY(statement.bind(first_parameter + 1, candidates.to));
    TRY(statement.bind(first_parameter + 2, candidates.odd_ids));
    return {};
}

} // namespace lodra::db::month_rows
