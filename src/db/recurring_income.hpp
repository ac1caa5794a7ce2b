// Recurring income templates (`recurring_income_templates`) and the start-up
// backfill that turns them into income entries month by month.
//
// A template is a source, an amount, a day of the month and optionally an
// account to credit. It is created active; an update rewrites every field,
// `is_active` included, and stamps `updated_at`. Every entry the backfill
// creates carries the template's id (`recurring_income_template_id`), so an
// occurrence is recognised as done after the template's amount or day, or
// the entry's, was edited.
//
// Guarantees of the backfill (apply_due_templates):
//   1. for each active template (by source name, then id), every month from
//      the date of its created_at through today's local date: the occurrence
//      is the template's day lowered to the month's last day, skipped when
//      before the creation date or after today;
//   2. an occurrence is done when an entry of the template exists in that
//      month, or an entry with the same source, date and amount (income
//      entered by hand, or made before entries carried the link);
//   3. each occurrence gets the checks and writes of db::income::create_entry
//      (credit of the template's account included) under a savepoint of its
//      own, inside one transaction for the whole run, so a backfill of years
//      of months pays one synchronous commit, not one per entry;
//   4. a failing template (unreadable created_at, a failed check or write) is
//      logged at ERROR and skipped from that month on; the entries made
//      before it stay and are part of the result. Only a failure to read the
//      templates, or of the run's transaction, fails the call.
// Nothing here takes the DbState lock: callers hold it. Every write opens its
// own transaction, so none may be open on the connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <date/date.h>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/json_writer.hpp"
#include "core/record.hpp"
#include "db/connection.hpp"
#include "db/income.hpp"

namespace lodra::db::recurring_income {

// One template with its source's current name and type joined.
struct RecurringIncomeTemplate {
    std::int64_t id = 0;
    std::int64_t source_id = 0;
    std::string source_name;
    std::string income_type;
    std::int64_t amount_cents = 0;
    std::int32_t day_of_month = 0;
    std::optional<std::int64_t> account_id;
    bool is_active = true;
    std::string created_at; // the database's UTC datetime('now') text; never changes
    std::string updated_at;

    OrderedJson to_json() const;
    void write_json(json::Writer& writer) const;
    friend bool operator==(RecurringIncomeTemplate const&, RecurringIncomeTemplate const&) = default;
};

} // namespace lodra::db::recurring_income

namespace lodra {
template <>
struct RecordTraits<db::recurring_income::RecurringIncomeTemplate> {
    using T = db::recurring_income::RecurringIncomeTemplate;
    static constexpr std::string_view name = "RecurringIncomeTemplate";
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("source_id", &T::source_id), field("source_name", &T::source_name),
        field("income_type", &T::income_type), field("amount_cents", &T::amount_cents),
        field("day_of_month", &T::day_of_month), field("account_id", &T::account_id), field("is_active", &T::is_active),
        field("created_at", &T::created_at), field("updated_at", &T::updated_at));
};
} // namespace lodra

namespace lodra::db::recurring_income {

// Log target of the backfill's skipped-template lines.
inline constexpr std::string_view kLogTarget = "lodra_lib::db::recurring_income";

struct TemplateInput {
    std::int64_t source_id = 0;
    std::int64_t amount_cents = 0;
    std::int32_t day_of_month = 0;
    std::optional<std::int64_t> account_id;
};

RecurringIncomeTemplate map_template_row(Statement const& row);

// `amount_cents` <= 0: field `amount_cents`, "Amount must be greater than $0".
Result<void> validate_amount(std::int64_t amount_cents);
// Outside 1..31: field `day_of_month`, "Day of month must be between 1 and 31".
Result<void> validate_day_of_month(std::int32_t day_of_month);
// No such source: field `source_id`, "Income source not found".
Result<void> ensure_source_exists(Connection& connection, std::int64_t source_id);

// All templates, by source name (byte order), then id.
Result<std::vector<RecurringIncomeTemplate>> list_templates(Connection& connection);
// The template; a missing row is AppError::Database "Query returned no rows".
Result<RecurringIncomeTemplate> get_template(Connection& connection, std::int64_t id);

// Checks amount, day, source, account in that order; inserts (active) and
// returns the stored row.
Result<RecurringIncomeTemplate> create_template(Connection& connection, TemplateInput const& input);
// The same checks first (even for an id without a row); rewrites every field
// and stamps updated_at; AppError::Database "Recurring income template not
// found" without a row.
Result<RecurringIncomeTemplate> update_template(Connection& connection, std::int64_t id, TemplateInput const& input,
                                                bool is_active);
// Removes the template; its entries stay with their link cleared.
// AppError::Database "Recurring income template not found" without a row.
Result<void> delete_template(Connection& connection, std::int64_t id);

// What a backfill made: the entries in creation order and the balance moves
// of their credits.
struct AppliedIncome {
    std::vector<income::IncomeEntry> entries;
    std::vector<account::BalanceChange> balance_changes;
};

// The start-up backfill up to today's local date (see the guarantees above).
Result<AppliedIncome> apply_due_templates(Connection& connection);
// The same up to a given day (the tests' and the benchmark's today).
Result<AppliedIncome> apply_due_templates(Connection& connection, date::year_month_day today);

} // namespace lodra::db::recurring_income
