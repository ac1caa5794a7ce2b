// Income: the sources money comes from (`income_sources`) and the amounts
// received from them (`income_entries`), with the month and year totals the
// screens read.
//
// This module owns both tables: every row is written here, and other domains
// (the recurring income application, the assistant's context) call these
// functions instead of querying them. Accounts are checked and credited
// through their owner, db::account.
//
// Guarantees of the entry writes (create_entry, update_entry, delete_entry):
//   1. amount, then date, are checked before anything is read or written;
//      a date must have a seven-byte month prefix that ends on a character
//      boundary, and is otherwise stored as given;
//   2. everything else (account check, balance moves, row, read-back) runs in
//      one transaction of their own: on any error none of it stays, an
//      update's revert of its old credit included;
//   3. no audit row is written here; the caller audits and records the
//      returned balance changes (commands/balance_changes.hpp).
// Because they begin their own transaction, they must not be called while a
// transaction is open on the connection; create_entry_in_open_transaction is
// the same creation for a caller that holds one. Deleting a source removes
// its entries by the foreign key's cascade and leaves every balance as it
// is. No function here takes the DbState lock: callers hold it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/json_writer.hpp"
#include "core/record.hpp"
#include "db/account.hpp"
#include "db/connection.hpp"

namespace lodra::db::income {

using account::BalanceChange;

// The income type words, exactly as stored and compared (case-sensitive,
// untrimmed).
inline constexpr std::array<std::string_view, 4> kIncomeTypes = {"employment", "freelance", "investment", "other"};

// One row of `income_sources`.
struct IncomeSource {
    std::int64_t id = 0;
    std::string name; // trimmed of Unicode White_Space
    std::string income_type;
    std::string created_at; // the database's UTC datetime('now') text
    std::string updated_at;

    OrderedJson to_json() const;
    friend bool operator==(IncomeSource const&, IncomeSource const&) = default;
};

// A source with the total of its latest month (both absent without entries).
struct IncomeSourceSummary {
    std::int64_t id = 0;
    std::string name;
    std::string income_type;
    std::optional<std::int64_t> last_amount_cents;
    std::optional<std::string> last_month; // "%Y-%m" as stored in the entries' month column
    std::string created_at;
    std::string updated_at;

    OrderedJson to_json() const;
    void write_json(json::Writer& writer) const;
    friend bool operator==(IncomeSourceSummary const&, IncomeSourceSummary const&) = default;
};

// One entry with its source's current name and type joined.
struct IncomeEntry {
    std::int64_t id = 0;
    std::int64_t source_id = 0;
    std::string source_name;
    std::string income_type;
    std::int64_t amount_cents = 0;
    std::string date;  // as given, normally "%Y-%m-%d"
    std::string month; // the first seven bytes of date
    std::optional<std::int64_t> account_id;
    std::string created_at;
    std::string updated_at;

    OrderedJson to_json() const;
    void write_json(json::Writer& writer) const;
    friend bool operator==(IncomeEntry const&, IncomeEntry const&) = default;
};

struct IncomeTotal {
    std::int64_t total_cents = 0;
    std::string month; // "YYYY-MM" built from the arguments
    OrderedJson to_json() const;
};

struct IncomeSourceYearTotal {
    std::int64_t source_id = 0;
    std::int32_t year = 0;
    std::int64_t total_cents = 0;
    OrderedJson to_json() const;
    void write_json(json::Writer& writer) const;
    friend bool operator==(IncomeSourceYearTotal const&, IncomeSourceYearTotal const&) = default;
};

} // namespace lodra::db::income

// The one field list of each record: JSON keys in order, and the column order
// of its reads.
namespace lodra {
template <>
struct RecordTraits<db::income::IncomeSource> {
    using T = db::income::IncomeSource;
    static constexpr std::string_view name = "IncomeSource";
    static constexpr auto fields =
        std::make_tuple(field("id", &T::id), field("name", &T::name), field("income_type", &T::income_type),
                        field("created_at", &T::created_at), field("updated_at", &T::updated_at));
};
template <>
struct RecordTraits<db::income::IncomeSourceSummary> {
    using T = db::income::IncomeSourceSummary;
    static constexpr std::string_view name = "IncomeSourceSummary";
    static constexpr auto fields =
        std::make_tuple(field("id", &T::id), field("name", &T::name), field("income_type", &T::income_type),
                        field("last_amount_cents", &T::last_amount_cents), field("last_month", &T::last_month),
                        field("created_at", &T::created_at), field("updated_at", &T::updated_at));
};
template <>
struct RecordTraits<db::income::IncomeEntry> {
    using T = db::income::IncomeEntry;
    static constexpr std::string_view name = "IncomeEntry";
    static constexpr auto fields =
        std::make_tuple(field("id", &T::id), field("source_id", &T::source_id), field("source_name", &T::source_name),
                        field("income_type", &T::income_type), field("amount_cents", &T::amount_cents),
                        field("date", &T::date), field("month", &T::month), field("account_id", &T::account_id),
                        field("created_at", &T::created_at), field("updated_at", &T::updated_at));
};
template <>
struct RecordTraits<db::income::IncomeTotal> {
    using T = db::income::IncomeTotal;
    static constexpr std::string_view name = "IncomeTotal";
    static constexpr auto fields = std::make_tuple(field("total_cents", &T::total_cents), field("month", &T::month));
};
template <>
struct RecordTraits<db::income::IncomeSourceYearTotal> {
    using T = db::income::IncomeSourceYearTotal;
    static constexpr std::string_view name = "IncomeSourceYearTotal";
    static constexpr auto fields = std::make_tuple(field("source_id", &T::source_id), field("year", &T::year),
                                                   field("total_cents", &T::total_cents));
};
} // namespace lodra

namespace lodra::db::income {

// ---------------------------------------------------------------- sources

// The source; a missing row is AppError::Database "Query returned no rows".
Result<IncomeSource> get_source(Connection& connection, std::int64_t id);

// Checks, in order: the name trimmed of Unicode White_Space is not empty
// (field `name`, "Income source name is required"); the type is one of
// kIncomeTypes as sent (field `income_type`, "Invalid income type: <type>").
// Creates and returns the stored row.
Result<IncomeSource> create_source(Connection& connection, std::string_view name, std::string_view income_type);
// The same checks first (even for an id without a row), then rewrites name and
// type and stamps updated_at; AppError::Database "Income source not found"
// without a row.
Result<IncomeSource> update_source(Connection& connection, std::int64_t id, std::string_view name,
                                   std::string_view income_type);
// Removes the source, and by cascade its entries and recurring templates;
// balances are left as they are. AppError::Database "Income source not
// found" without a row.
Result<void> delete_source(Connection& connection, std::int64_t id);

// Every source with the total of its latest month, ORDER BY name (byte
// order). A latest month whose sum leaves the 64-bit range is the database's
// "integer overflow".
Result<std::vector<IncomeSourceSummary>> list_sources_with_latest(Connection& connection);

// ---------------------------------------------------------------- entries

// What create_entry takes; the template link only from the recurring
// application.
struct NewEntry {
    std::int64_t source_id = 0;
    std::int64_t amount_cents = 0;
    std::string date;
    std::optional<std::int64_t> account_id;
    std::optional<std::int64_t> recurring_income_template_id;
};

struct EntryUpdate {
    std::int64_t source_id = 0;
    std::int64_t amount_cents = 0;
    std::string date;
    std::optional<std::int64_t> account_id;
};

// An entry write and the balance moves it made, in the order made.
struct WrittenEntry {
    IncomeEntry entry;
    std::vector<BalanceChange> balance_changes;
};

IncomeEntry map_entry_row(Statement const& row);

// The entry; AppError::Database "Income entry not found" without a row.
Result<IncomeEntry> get_entry(Connection& connection, std::int64_t id);

// Absent passes without a query; an id without a row is AppError::Validation,
// field `account_id`, "Account not found".
Result<void> account_exists(Connection& connection, std::optional<std::int64_t> account_id);

// Checks, in order: `amount_cents` > 0 ("Amount must be greater than $0");
// `date` not empty ("Date is required") and with a whole seven-byte month
// prefix ("Date must be in YYYY-MM-DD format"); the source exists
// (AppError::Database "Income source not found"). Then, in a transaction of
// its own: the account, the row, the account's inflow and the read-back.
Result<WrittenEntry> create_entry(Connection& connection, NewEntry const& input);

// create_entry for a caller that holds a transaction (or savepoint) open on
// the connection: the same checks and writes, none of them committed here.
// On an error the caller rolls back what this call may have written.
Result<WrittenEntry> create_entry_in_open_transaction(Connection& connection, NewEntry const& input);

// Amount and date as for create; then, in one transaction: "Income entry not
// found" (AppError::Database), the new account, the old credit taken back as
// an outflow, the row rewritten (a missing source fails on its foreign key),
// the new amount credited, the read-back. The source is not looked up first.
Result<WrittenEntry> update_entry(Connection& connection, std::int64_t id, EntryUpdate const& input);

// In one transaction: "Income entry not found", the credit taken back, the
// row removed. Gives the balance changes.
Result<std::vector<BalanceChange>> delete_entry(Connection& connection, std::int64_t id);

// Every entry, or those of one source, ORDER BY date DESC, id DESC.
Result<std::vector<IncomeEntry>> list_entries(Connection& connection, std::optional<std::int64_t> source_id);
// The entries dated within the month (dates::month_bounds: a month outside
// 1..12 is used unchanged and names no well-formed date), newest first.
Result<std::vector<IncomeEntry>> entries_between(Connection& connection, std::int32_t year, std::uint32_t month);
// The sum of the month's amounts (0 without entries) and "YYYY-MM" of the
// arguments. A sum outside the 64-bit range is the database's "integer
// overflow".
Result<IncomeTotal> total_between(Connection& connection, std::int32_t year, std::uint32_t month);
// One total per source with entries dated within the year, by source id.
Result<std::vector<IncomeSourceYearTotal>> totals_by_source_between(Connection& connection, std::int32_t year);

} // namespace lodra::db::income
