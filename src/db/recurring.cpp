#include "db/recurring.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/dates.hpp"
#include "core/logging.hpp"
#include "core/record_json.hpp"
#include "core/text.hpp"
#include "db/budget.hpp"
#include "db/record_row.hpp"

namespace lodra::db::recurring {

namespace {

Result<std::vector<RecurringExpenseTemplate>> select_templates(Connection& connection, std::string_view tail) {
    auto statement =
        TRY(connection.prepare(fmt::format("SELECT {} FROM recurring_expense_templates{}", kTemplateColumns, tail)));
    std::vector<RecurringExpenseTemplate> templates;
    while (TRY(statement.step())) templates.push_back(map_template_row(statement));
    return templates;
}

void log_skipped(RecurringExpenseTemplate const& recurring, AppError const& error) {
    log::error(kLogTarget, "Skipped recurring expense template {}: {}", recurring.id, error.display());
}

// Creates occurrences inside the caller's transaction through
// expense::RecurringRows, whose statements are prepared once per application
// instead of once per occurrence.
class OccurrenceWriter {
public:
    static Result<OccurrenceWriter> open(Connection& connection) {
        return OccurrenceWriter(TRY(expense::RecurringRows::prepare(connection)));
    }

    Result<std::optional<expense::Expense>> create(RecurringExpenseTemplate const& recurring, std::int64_t year,
                                                   std::int64_t month) {
        auto const date_text = dates::format_iso_date(TRY(occurrence_date(recurring, year, month)));
        if (TRY(rows_.exists(recurring.merchant, date_text, recurring.amount_cents))) return std::nullopt;
        return rows_.insert(recurring.merchant, recurring.amount_cents, recurring.budget_category_id, date_text);
    }

private:
    explicit OccurrenceWriter(expense::RecurringRows rows) : rows_(std::move(rows)) {}

    expense::RecurringRows rows_;
};

// Runs `apply(writer, template, created)` for each template inside one transaction,
// each template under a savepoint: a template that fails leaves no row behind
// (its savepoint is rolled back and its expenses taken off the list), is
// logged and skipped, and the others go on. Only a failure of the
// transaction itself fails the call, and then nothing of it stays.
template <typename Apply>
Result<std::vector<expense::Expense>>
apply_each_template(Connection& connection, std::vector<RecurringExpenseTemplate> const& templates, Apply&& apply) {
    std::vector<expense::Expense> created;
    if (templates.empty()) return created;
    auto transaction = TRY(Transaction::begin(connection, Transaction::Behaviour::Immediate));
    auto writer = TRY(OccurrenceWriter::open(connection));
    for (auto const& recurring : templates) {
        auto const kept = created.size();
        TRY(connection.execute_batch("SAVEPOINT recurring_template"));
        auto const applied = apply(writer, recurring, created);
        if (!applied) {
            TRY(connection.execute_batch("ROLLBACK TO recurring_template"));
            created.resize(kept);
            log_skipped(recurring, applied.error());
        }
        TRY(connection.execute_batch("RELEASE recurring_template"));
    }
    TRY(transaction.commit());
    return created;
}

// Month arithmetic on a 64-bit count of months since year 0, so no year or
// month a caller can pass wraps.
std::int64_t month_index(std::int64_t year, std::int64_t month) { return year * 12 + (month - 1); }
std::int64_t year_of(std::int64_t index) { return index / 12; }
std::int64_t month_of(std::int64_t index) { return index % 12 + 1; }

// The template's missing occurrences within [start, today], months
// ascending, appended to `created` as they are made.
Result<void> backfill_template(OccurrenceWriter& writer, RecurringExpenseTemplate const& recurring,
                               date::year_month_day today, std::vector<expense::Expense>& created) {
    // From the template's creation, whatever changed since: a paused and
    // resumed template gets the months of its pause, and an occurrence that
    // exists already is never booked again.
    auto const start = TRY(parse_start_date(recurring.created_at));
    auto const first = month_index(static_cast<int>(start.year()), static_cast<unsigned>(start.month()));
    auto const last = month_index(static_cast<int>(today.year()), static_cast<unsigned>(today.month()));
    for (auto index = first; index <= last; ++index) {
        auto const date = TRY(occurrence_date(recurring, year_of(index), month_of(index)));
        if (date < start || date > today) continue;
        auto occurrence = TRY(writer.create(recurring, year_of(index), month_of(index)));
        if (occurrence) created.push_back(std::move(*occurrence));
    }
    return {};
}

// The date part of a timestamp column; `column` names it in the error.
} // namespace

OrderedJson RecurringExpenseTemplate::to_json() const { return record::to_json(*this); }

RecurringExpenseTemplate map_template_row(Statement const& row) { return read_record<RecurringExpenseTemplate>(row); }

// ------------------------------------------------------------- templates

Result<void> validate_template_input(Connection& connection, TemplateInput const& input) {
    if (text::trim_white_space(input.merchant).empty())
        return fail(AppError::validation("Merchant name is required", "merchant"));
    if (input.amount_cents <= 0) return fail(AppError::validation("Amount must be greater than $0", "amount_cents"));
    if (input.day_of_month < 1 || input.day_of_month > 31)
        return fail(AppError::validation("Day of month must be between 1 and 31", "day_of_month"));
    // A template on a soft-deleted category could never produce an expense
    // (expense creation refuses that category), so it is refused here too.
    if (!TRY(budget::category_is_active(connection, input.budget_category_id)))
        return fail(AppError::validation("Budget category not found", "budget_category_id"));
    return {};
}

Result<std::vector<RecurringExpenseTemplate>> list_templates(Connection& connection) {
    return select_templates(connection, " ORDER BY merchant ASC");
}

Result<std::vector<RecurringExpenseTemplate>> list_active_templates(Connection& connection) {
    return select_templates(connection, " WHERE is_active = 1 ORDER BY merchant ASC");
}

Result<RecurringExpenseTemplate> get_template(Connection& connection, std::int64_t id) {
    auto statement = TRY(
        connection.prepare(fmt::format("SELECT {} FROM recurring_expense_templates WHERE id = ?1", kTemplateColumns)));
    TRY(statement.bind(1, id));
    if (!TRY(statement.step())) return fail(AppError::database("Query returned no rows"));
    return map_template_row(statement);
}

Result<RecurringExpenseTemplate> create_template(Connection& connection, TemplateInput const& input) {
    TRY(validate_template_input(connection, input));
    TRY(connection.execute("INSERT INTO recurring_expense_templates (merchant, amount_cents, budget_category_id, "
                           "day_of_month) VALUES (?1, ?2, ?3, ?4)",
                           text::trim_white_space(input.merchant), input.amount_cents, input.budget_category_id,
                           input.day_of_month));
    return get_template(connection, connection.last_insert_rowid());
}

Result<RecurringExpenseTemplate> update_template(Connection& connection, std::int64_t id, TemplateInput const& input,
                                                 bool is_active) {
    TRY(validate_template_input(connection, input));
    auto const changed = TRY(connection.execute(
        "UPDATE recurring_expense_templates SET merchant = ?1, amount_cents = ?2, budget_category_id = ?3, "
        "day_of_month = ?4, is_active = ?5, updated_at = datetime('now') WHERE id = ?6",
        text::trim_white_space(input.merchant), input.amount_cents, input.budget_category_id, input.day_of_month,
        std::int64_t{is_active ? 1 : 0}, id));
    if (changed == 0) return fail(AppError::database("Recurring template not found"));
    return get_template(connection, id);
}

Result<void> delete_template(Connection& connection, std::int64_t id) {
    auto const changed = TRY(connection.execute("DELETE FROM recurring_expense_templates WHERE id = ?1", id));
    if (changed == 0) return fail(AppError::database("Recurring template not found"));
    return {};
}

// ----------------------------------------------------------- application

Result<date::year_month_day> occurrence_date(RecurringExpenseTemplate const& recurring, std::int64_t year,
                                             std::int64_t month) {
    TRY(dates::validate_year_month(year, month));
    auto const day = std::min<std::int64_t>(recurring.day_of_month, dates::days_in_month(year, month));
    date::year_month_day const date{date::year{static_cast<int>(year)}, date::month{static_cast<unsigned>(month)},
                                    date::day{static_cast<unsigned>(std::clamp<std::int64_t>(day, 0, 255))}};
    // Only a day_of_month below 1 (which the table's CHECK forbids) gets here.
    if (day < 1 || !date.ok())
        return fail(AppError::database(fmt::format("Invalid recurring expense date: {}-{}-{}", year, month, day)));
    return date;
}

Result<std::optional<expense::Expense>> create_occurrence(Connection& connection,
                                                          RecurringExpenseTemplate const& recurring, std::int32_t year,
                                                          std::uint32_t month) {
    auto transaction = TRY(Transaction::begin(connection, Transaction::Behaviour::Immediate));
    auto writer = TRY(OccurrenceWriter::open(connection));
    auto created = TRY(writer.create(recurring, year, month));
    TRY(transaction.commit());
    return created;
}

Result<std::vector<expense::Expense>> apply_for_month(Connection& connection, std::int32_t year, std::uint32_t month) {
    TRY(dates::validate_year_month(year, month));
    auto const templates = TRY(list_active_templates(connection));
    return apply_each_template(connection, templates,
                               [&](OccurrenceWriter& writer, RecurringExpenseTemplate const& recurring,
                                   std::vector<expense::Expense>& created) -> Result<void> {
                                   auto occurrence = TRY(writer.create(recurring, year, month));
                                   if (occurrence) created.push_back(std::move(*occurrence));
                                   return {};
                               });
}

Result<std::vector<expense::Expense>> apply_all_due(Connection& connection) {
    auto const today = dates::today_local();
    auto const templates = TRY(list_active_templates(connection));
    return apply_each_template(
        connection, templates,
        [&](OccurrenceWriter& writer, RecurringExpenseTemplate const& recurring,
            std::vector<expense::Expense>& created) { return backfill_template(writer, recurring, today, created); });
}

Result<date::year_month_day> parse_start_date(std::string_view timestamp) {
    auto const date_part = timestamp.substr(0, timestamp.find_first_of("T "));
    auto const parsed = dates::parse_iso_date(date_part);
    if (!parsed)
        return fail(AppError::database(
            fmt::format("Invalid template created_at date: {} is not a calendar date written YYYY-MM-DD",
                        text::quoted(date_part))));
    return *parsed;
}

} // namespace lodra::db::recurring
