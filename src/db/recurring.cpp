#include "db/recurring.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/dates.hpp"
#include "core/logging.hpp"
#include "core/record_json.hpp"
#include "core/text.hpp"
#include "db/budget.hpp"
#include "db/config.hpp"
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
// logged and skipped, and the others go on; the first such error is kept
// beside the list. Only a failure of the transaction itself fails the call,
// and then nothing of it stays.
template <typename Apply>
Result<Application> apply_each_template(Connection& connection, std::vector<RecurringExpenseTemplate> const& templates,
                                        Apply&& apply) {
    Application application;
    if (templates.empty()) return application;
    auto& created = application.created;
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
            if (!application.failure) application.failure = applied.error();
        }
        TRY(connection.execute_batch("RELEASE recurring_template"));
    }
    TRY(transaction.commit());
    return application;
}

// Month arithmetic on a 64-bit count of months since year 0, so no year or
// month a caller can pass wraps.
std::int64_t month_index(std::int64_t year, std::int64_t month) { return year * 12 + (month - 1); }
std::int64_t year_of(std::int64_t index) { return index / 12; }
std::int64_t month_of(std::int64_t index) { return index % 12 + 1; }

// "YYYY-MM", the form of a month in `config`.
std::string month_text(date::year_month month) {
    return fmt::format("{:04}-{:02}", static_cast<int>(month.year()), static_cast<unsigned>(month.month()));
}

date::year_month month_of_date(date::year_month_day day) { return day.year() / day.month(); }

// The first month whose occurrence under `before` had not yet fallen due on
// `today`: this month when that occurrence lies after today, else the next.
// An occurrence due today has fallen due (the backfill books it today).
Result<date::year_month> first_month_not_yet_due(RecurringExpenseTemplate const& before, date::year_month_day today) {
    auto const this_month = month_of_date(today);
    auto const due = TRY(occurrence_date(before, static_cast<int>(today.year()), static_cast<unsigned>(today.month())));
    return due > today ? this_month : this_month + date::months{1};
}

bool schedule_changed(RecurringExpenseTemplate const& before, RecurringExpenseTemplate const& after) {
    return before.merchant != after.merchant || before.amount_cents != after.amount_cents ||
           before.day_of_month != after.day_of_month;
}

// Records the first month under the values that replace `before`; a later
// month recorded by an earlier change stays (a clock set back never opens
// months that already had their occurrence).
Result<void> record_applies_from(Connection& connection, RecurringExpenseTemplate const& before,
                                 date::year_month_day today) {
    auto from = TRY(first_month_not_yet_due(before, today));
    if (auto const recorded = recorded_applies_from(connection, before.id); recorded && *recorded > from)
        from = *recorded;
    TRY(config::set_config(connection, applies_from_key(before.id), month_text(from)));
    return {};
}

Result<std::optional<RecurringExpenseTemplate>> find_template(Connection& connection, std::int64_t id) {
    auto statement = TRY(
        connection.prepare(fmt::format("SELECT {} FROM recurring_expense_templates WHERE id = ?1", kTemplateColumns)));
    TRY(statement.bind(1, id));
    if (!TRY(statement.step())) return std::optional<RecurringExpenseTemplate>{};
    return std::optional{map_template_row(statement)};
}

// The first day the backfill may book: the creation date, or the first day
// of the recorded month under the present values when that is later.
Result<date::year_month_day> backfill_start(Connection& connection, RecurringExpenseTemplate const& recurring) {
    auto const created = TRY(parse_start_date(recurring.created_at));
    auto const recorded = recorded_applies_from(connection, recurring.id);
    if (!recorded) return created;
    return std::max(created, date::year_month_day{*recorded / 1});
}

// The template's missing occurrences within [start, today], months
// ascending, appended to `created` as they are made.
Result<void> backfill_template(Connection& connection, OccurrenceWriter& writer,
                               RecurringExpenseTemplate const& recurring, date::year_month_day today,
                               std::vector<expense::Expense>& created) {
    // A paused and resumed template gets the months of its pause, and an
    // occurrence that exists already is never booked again.
    auto const start = TRY(backfill_start(connection, recurring));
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

Result<void> validate_template_input(Connection& connection, TemplateInput const& input, bool is_active) {
    if (text::trim_white_space(input.merchant).empty())
        return fail(AppError::validation("Merchant name is required", "merchant"));
    if (input.amount_cents <= 0) return fail(AppError::validation("Amount must be greater than $0", "amount_cents"));
    if (input.day_of_month < 1 || input.day_of_month > 31)
        return fail(AppError::validation("Day of month must be between 1 and 31", "day_of_month"));
    // An active template on a soft-deleted category could never produce an
    // expense (expense creation refuses that category), so it is refused
    // here too; a paused one books nothing, and pausing must stay possible.
    auto const usable = is_active ? TRY(budget::category_is_active(connection, input.budget_category_id))
                                  : TRY(budget::category_exists(connection, input.budget_category_id));
    if (!usable) return fail(AppError::validation(budget::kCategoryNotFound, "budget_category_id"));
    return {};
}

Result<std::vector<RecurringExpenseTemplate>> list_templates(Connection& connection) {
    return select_templates(connection, " ORDER BY merchant ASC");
}

Result<std::vector<RecurringExpenseTemplate>> list_active_templates(Connection& connection) {
    return select_templates(connection, " WHERE is_active = 1 ORDER BY merchant ASC");
}

Result<RecurringExpenseTemplate> get_template(Connection& connection, std::int64_t id) {
    auto found = TRY(find_template(connection, id));
    if (!found) return fail(AppError::database("Query returned no rows"));
    return std::move(*found);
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
    TRY(validate_template_input(connection, input, is_active));
    auto transaction = TRY(Transaction::begin(connection, Transaction::Behaviour::Immediate));
    auto const before = TRY(find_template(connection, id));
    if (!before) return fail(AppError::database("Recurring template not found"));
    TRY(connection.execute(
        "UPDATE recurring_expense_templates SET merchant = ?1, amount_cents = ?2, budget_category_id = ?3, "
        "day_of_month = ?4, is_active = ?5, updated_at = datetime('now') WHERE id = ?6",
        text::trim_white_space(input.merchant), input.amount_cents, input.budget_category_id, input.day_of_month,
        std::int64_t{is_active ? 1 : 0}, id));
    auto updated = TRY(get_template(connection, id));
    if (schedule_changed(*before, updated)) TRY(record_applies_from(connection, *before, dates::today_local()));
    TRY(transaction.commit());
    return updated;
}

Result<void> delete_template(Connection& connection, std::int64_t id) {
    auto transaction = TRY(Transaction::begin(connection, Transaction::Behaviour::Immediate));
    auto const changed = TRY(connection.execute("DELETE FROM recurring_expense_templates WHERE id = ?1", id));
    if (changed == 0) return fail(AppError::database("Recurring template not found"));
    TRY(config::remove_config(connection, applies_from_key(id)));
    TRY(transaction.commit());
    return {};
}

std::string applies_from_key(std::int64_t template_id) {
    return fmt::format("recurring_template_{}_applies_from", template_id);
}

std::optional<date::year_month> recorded_applies_from(Connection& connection, std::int64_t template_id) {
    auto const text = config::get_config(connection, applies_from_key(template_id));
    if (!text || text->size() != 7) return std::nullopt;
    auto const first_day = dates::parse_iso_date(*text + "-01");
    if (!first_day) return std::nullopt;
    return month_of_date(*first_day);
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

Result<Application> apply_for_month(Connection& connection, std::int32_t year, std::uint32_t month) {
    TRY(dates::validate_year_month(year, month));
    auto const asked = date::year{year} / date::month{month};
    auto const templates = TRY(list_active_templates(connection));
    return apply_each_template(connection, templates,
                               [&](OccurrenceWriter& writer, RecurringExpenseTemplate const& recurring,
                                   std::vector<expense::Expense>& created) -> Result<void> {
                                   // A month before the present values apply keeps what it has.
                                   auto const from = recorded_applies_from(connection, recurring.id);
                                   if (from && asked < *from) return {};
                                   auto occurrence = TRY(writer.create(recurring, year, month));
                                   if (occurrence) created.push_back(std::move(*occurrence));
                                   return {};
                               });
}

Result<Application> apply_all_due(Connection& connection) {
    auto const today = dates::today_local();
    auto const templates = TRY(list_active_templates(connection));
    return apply_each_template(connection, templates,
                               [&](OccurrenceWriter& writer, RecurringExpenseTemplate const& recurring,
                                   std::vector<expense::Expense>& created) {
                                   return backfill_template(connection, writer, recurring, today, created);
                               });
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
