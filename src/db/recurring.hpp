// Recurring expense templates (`recurring_expense_templates`) and their
// application: turning active templates into expenses month by month.
//
// A template is a merchant, an amount, a budget category and a day of the
// month. It is created active; an update rewrites every field, `is_active`
// included, and stamps `updated_at`. No column ties a generated expense to
// its template: an occurrence exists when an expense with the same merchant
// (exact text), date and amount exists, whatever its category or source.
//
// Guarantees of the application (apply_for_month, apply_all_due):
//   1. only calendar dates are stored: the month must be 1..12 and the year
//      1..9999 (validation errors on `month` / `year`), the day is lowered to
//      the month's last day, and month arithmetic is 64-bit;
//   2. each expense gets the checks and the row of db::expense::create_expense
//      (source "recurring", no account, so no balance moves); one application
//      is one transaction, so a backfill of years of months pays one
//      synchronous commit, not one per expense;
//   3. each template runs under a savepoint: a template that fails (a
//      soft-deleted category, an unreadable timestamp, a database error on
//      its rows) leaves none of its expenses behind, is logged at ERROR with
//      its id and skipped, and the other templates are still applied. The
//      result holds exactly what was committed and the first skipped
//      template's error, so the caller can audit and count all of it and
//      still report the application as failed. Only a failure to read the
//      templates or of the transaction itself fails the call, and then
//      nothing was created;
//   4. the start-up backfill of a template covers the months from its
//      creation (the date of created_at) through today: a template paused
//      and made active again gets the months of its pause, and a month whose
//      occurrence exists is never booked again;
//   5. a change of merchant, amount or day never reaches back. The new
//      values apply from the first month whose occurrence under the old
//      values had not yet fallen due on the day of the change (local date);
//      the months before it keep what the old values booked, and neither
//      entry point books them again (a rent due on the 1st changed on the
//      18th starts under its new values next month). update_template records
//      that month in `config` (applies_from_key) in its own transaction and
//      delete_template removes it with the row. Where nothing is recorded
//      the backfill starts at the creation and apply_for_month has no bound.
//      A month from that one on is treated as any other: an occurrence
//      deleted by hand there is booked again.
//
// Nothing here takes the DbState lock: callers hold it. The application
// opens its own transaction, so none may be open on the connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <date/date.h>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/record.hpp"
#include "db/connection.hpp"
#include "db/expense.hpp"

namespace lodra::db::recurring {

// One template row, as sent to the page and written into audit rows.
struct RecurringExpenseTemplate {
    std::int64_t id = 0;
    std::string merchant;
    std::int64_t amount_cents = 0;
    std::int64_t budget_category_id = 0;
    std::int32_t day_of_month = 0;
    bool is_active = true;
    std::string created_at; // the database's UTC datetime('now') text; never changes
    std::string updated_at; // stamped by every update

    // The fields of RecordTraits<RecurringExpenseTemplate> below, in order.
    OrderedJson to_json() const;
    friend bool operator==(RecurringExpenseTemplate const&, RecurringExpenseTemplate const&) = default;
};

} // namespace lodra::db::recurring

// The one field list of RecurringExpenseTemplate: JSON keys and columns, in order.
namespace lodra {
template <>
struct RecordTraits<db::recurring::RecurringExpenseTemplate> {
    using RecurringExpenseTemplate = db::recurring::RecurringExpenseTemplate;
    static constexpr std::string_view name = "RecurringExpenseTemplate";
    static constexpr auto fields = std::make_tuple(
        field("id", &RecurringExpenseTemplate::id), field("merchant", &RecurringExpenseTemplate::merchant),
        field("amount_cents", &RecurringExpenseTemplate::amount_cents),
        field("budget_category_id", &RecurringExpenseTemplate::budget_category_id),
        field("day_of_month", &RecurringExpenseTemplate::day_of_month),
        field("is_active", &RecurringExpenseTemplate::is_active),
        field("created_at", &RecurringExpenseTemplate::created_at),
        field("updated_at", &RecurringExpenseTemplate::updated_at));
};
} // namespace lodra

namespace lodra::db::recurring {

// What create and update take from the page (update adds is_active).
struct TemplateInput {
    std::string merchant;
    std::int64_t amount_cents = 0;
    std::int64_t budget_category_id = 0;
    std::int32_t day_of_month = 0;
};

// The columns every template read selects, in the order map_template_row reads.
inline constexpr char const* kTemplateColumns = record::column_list<RecurringExpenseTemplate>.data();

// Log target of the application's skipped-template lines.
inline constexpr std::string_view kLogTarget = "lodra_lib::db::recurring";

// The `config` key holding the first month ("%Y-%m") under the template's
// present merchant, amount and day (guarantee 5).
std::string applies_from_key(std::int64_t template_id);

RecurringExpenseTemplate map_template_row(Statement const& row);

// ------------------------------------------------------------- templates

// Checks input in this order, each an AppError::Validation on its field:
// `merchant` blank after trimming "Merchant name is required"; `amount_cents`
// <= 0 "Amount must be greater than $0"; `day_of_month` outside 1..31
// "Day of month must be between 1 and 31"; `budget_category_id` "Budget
// category not found" (the one check that reads) when no category row has
// that id or, for a template saved active, when it is soft-deleted: an
// active template there could never book, while pausing one must stay
// possible after its category was retired.
Result<void> validate_template_input(Connection& connection, TemplateInput const& input, bool is_active = true);

// All templates, ORDER BY merchant ASC (bytewise: "Zoo" before "apple").
Result<std::vector<RecurringExpenseTemplate>> list_templates(Connection& connection);
// The active ones (is_active = 1), same order.
Result<std::vector<RecurringExpenseTemplate>> list_active_templates(Connection& connection);
// The template; a missing row is AppError::Database "Query returned no rows".
Result<RecurringExpenseTemplate> get_template(Connection& connection, std::int64_t id);

// Validates, inserts with the trimmed merchant (active, both timestamps
// defaulted) and returns the stored row.
Result<RecurringExpenseTemplate> create_template(Connection& connection, TemplateInput const& input);
// Validates and rewrites every field, is_active included, stamping
// updated_at; AppError::Database "Recurring template not found" without a row.
// When merchant, amount or day changes, records in the same transaction the
// first month under the new values (guarantee 5), counted from today's
// local date; a month recorded earlier is kept when it is the later one.
Result<RecurringExpenseTemplate> update_template(Connection& connection, std::int64_t id, TemplateInput const& input,
                                                 bool is_active);
// Removes the row for good, with its recorded month (its generated expenses
// stay); AppError::Database "Recurring template not found" without a row.
Result<void> delete_template(Connection& connection, std::int64_t id);

// The first month (year, month) under the template's present values, as
// recorded by update_template; nothing when none is recorded or the stored
// text is no "%Y-%m" month.
std::optional<date::year_month> recorded_applies_from(Connection& connection, std::int64_t template_id);

// ----------------------------------------------------------- application

// What one application committed, in creation order, and the error of the
// first template it skipped (guarantee 3).
struct Application {
    std::vector<expense::Expense> created;
    std::optional<AppError> failure;
};

// The date of a template's occurrence in a month: its day_of_month, lowered
// to the month's last day. Refuses a month dates::validate_year_month refuses, and
// a day that still names no date (AppError::Database "Invalid recurring
// expense date: Y-M-D", numbers without zero fill).
Result<date::year_month_day> occurrence_date(RecurringExpenseTemplate const& recurring, std::int64_t year,
                                             std::int64_t month);

// The template's occurrence in (year, month), in a transaction of its own:
// nothing when an expense with the same merchant, date and amount exists
// already (exact comparison), else the expense created with source
// "recurring" and no account.
Result<std::optional<expense::Expense>> create_occurrence(Connection& connection,
                                                          RecurringExpenseTemplate const& recurring, std::int32_t year,
                                                          std::uint32_t month);

// Every active template (in merchant order) applied to one month, whether
// that month is before a template's creation or in the future, but never
// to a month before its recorded first month under its present values
// (guarantee 5). Refuses a year or month outside the calendar before
// anything is read. A failing template is skipped and logged (guarantee 3).
Result<Application> apply_for_month(Connection& connection, std::int32_t year, std::uint32_t month);

// The start-up backfill: for every active template, every missing occurrence
// whose date lies between the date of its created_at (or the first day of
// its recorded first month under its present values, when that is later)
// and today's local date, both included; templates in merchant order and,
// within one template, months ascending. A failing template is skipped and
// logged.
Result<Application> apply_all_due(Connection& connection);

// The date part of a timestamp text: the part before the first 'T' or space
// (the whole text when neither occurs), which must be a "%Y-%m-%d" calendar
// date. Otherwise AppError::Database "Invalid template created_at date: "
// followed by the date part in quotes and " is not a calendar date written
// YYYY-MM-DD".
Result<date::year_month_day> parse_start_date(std::string_view timestamp);

} // namespace lodra::db::recurring
