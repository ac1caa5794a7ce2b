#include "db/recurring_income.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/dates.hpp"
#include "core/logging.hpp"
#include "core/record_json.hpp"
#include "db/record_row.hpp"
#include "db/recurring.hpp"

namespace lodra::db::recurring_income {

namespace {

// The one template query; each use appends its tail.
constexpr char const* kTemplateSelect =
    "SELECT t.id, t.source_id, s.name, s.income_type, t.amount_cents, t.day_of_month, t.account_id, t.is_active, "
    "t.created_at, t.updated_at FROM recurring_income_templates t JOIN income_sources s ON s.id = t.source_id";

AppError template_not_found() { return AppError::database("Recurring income template not found"); }

Result<std::vector<RecurringIncomeTemplate>> select_templates(Connection& connection, std::string_view tail) {
    auto statement = TRY(connection.prepare(std::string(kTemplateSelect) + std::string(tail)));
    std::vector<RecurringIncomeTemplate> templates;
    while (TRY(statement.step())) templates.push_back(map_template_row(statement));
    return templates;
}

Result<void> validate_input(Connection& connection, TemplateInput const& input) {
    TRY(validate_amount(input.amount_cents));
    TRY(validate_day_of_month(input.day_of_month));
    TRY(ensure_source_exists(connection, input.source_id));
    TRY(income::account_exists(connection, input.account_id));
    return {};
}

// One backfill run: its transaction, and the "already applied?" statement
// prepared once for every month of every template.
class Backfill {
public:
    static Result<Backfill> begin(Connection& connection) {
        auto transaction = TRY(Transaction::begin(connection, Transaction::Behaviour::Immediate));
        // The second arm's source is written +source_id so that SQLite reads
        // it from the date index (a few rows per date) instead of walking
        // every entry of the source: the same rows, a fraction of the work.
        auto applied = TRY(connection.prepare(
            "SELECT COUNT(*) FROM income_entries WHERE (recurring_income_template_id = ?1 AND month = ?2) "
            "OR (+source_id = ?3 AND date = ?4 AND amount_cents = ?5)"));
        return Backfill(connection, std::move(transaction), std::move(applied));
    }

    Result<bool> already_applied(RecurringIncomeTemplate const& recurring, std::string const& month,
                                 std::string const& date) {
        applied_.reset();
        TRY(applied_.bind_all(recurring.id, month, recurring.source_id, date, recurring.amount_cents));
        if (!TRY(applied_.step())) return fail(AppError::database("Query returned no rows"));
        bool const found = applied_.column_int64(0) > 0;
        applied_.reset();
        return found;
    }

    // The occurrence created under a savepoint of its own: on failure
    // nothing of it stays, and the entries before it are kept.
    Result<income::WrittenEntry> create(income::NewEntry const& input) {
        TRY(connection_->execute_batch("SAVEPOINT recurring_income_entry"));
        auto written = income::create_entry_in_open_transaction(*connection_, input);
        if (!written) TRY(connection_->execute_batch("ROLLBACK TO recurring_income_entry"));
        TRY(connection_->execute_batch("RELEASE recurring_income_entry"));
        return written;
    }

    Result<void> commit() { return transaction_.commit(); }

private:
    Backfill(Connection& connection, Transaction transaction, Statement applied)
        : connection_(&connection), transaction_(std::move(transaction)), applied_(std::move(applied)) {}

    Connection* connection_;
    Transaction transaction_;
    Statement applied_;
};

// The template's occurrence in a month: its day, lowered to the month's
// last day.
Result<date::year_month_day> occurrence_date(RecurringIncomeTemplate const& recurring, std::int64_t year,
                                             std::int64_t month) {
    auto const day = std::min<std::int64_t>(recurring.day_of_month, dates::days_in_month(year, month));
    date::year_month_day const date{date::year{static_cast<int>(year)}, date::month{static_cast<unsigned>(month)},
                                    date::day{static_cast<unsigned>(std::clamp<std::int64_t>(day, 0, 255))}};
    // Only a day below 1 (which the table's CHECK forbids) gets here.
    if (day < 1 || !date.ok())
        return fail(AppError::database(fmt::format("Invalid recurring income date: {}-{}-{}", year, month, day)));
    return date;
}

// Months counted from January of year 0 (dates are years 0 to 9999 here), so
// the walk from one month to the next is one step of an integer.
std::int64_t month_index(date::year_month_day day) {
    return std::int64_t{static_cast<int>(day.year())} * 12 + (static_cast<unsigned>(day.month()) - 1);
}

// The template's missing occurrences from its creation through today,
// months ascending, appended to `applied` as they are made. An error ends
// the template; what it made before stays.
Result<void> backfill_template(Backfill& run, RecurringIncomeTemplate const& recurring, date::year_month_day today,
                               AppliedIncome& applied) {
    auto const start = TRY(recurring::parse_start_date(recurring.created_at));
    for (auto index = month_index(start); index <= month_index(today); ++index) {
        auto const date = TRY(occurrence_date(recurring, index / 12, index % 12 + 1));
        // The first month may hold a day before the creation, the last one a
        // day still to come.
        if (date < start || date > today) continue;
        auto const date_text = dates::format_iso_date(date);
        auto const month_text = date_text.substr(0, 7);
        if (TRY(run.already_applied(recurring, month_text, date_text))) continue;
        auto written = TRY(run.create({.source_id = recurring.source_id,
                                       .amount_cents = recurring.amount_cents,
                                       .date = date_text,
                                       .account_id = recurring.account_id,
                                       .recurring_income_template_id = recurring.id}));
        applied.entries.push_back(std::move(written.entry));
        applied.balance_changes.insert(applied.balance_changes.end(), written.balance_changes.begin(),
                                       written.balance_changes.end());
    }
    return {};
}

} // namespace

OrderedJson RecurringIncomeTemplate::to_json() const { return record::to_json(*this); }
void RecurringIncomeTemplate::write_json(json::Writer& writer) const { record::write_json(*this, writer); }

RecurringIncomeTemplate map_template_row(Statement const& row) { return read_record<RecurringIncomeTemplate>(row); }

Result<void> validate_amount(std::int64_t amount_cents) {
    if (amount_cents <= 0) return fail(AppError::validation("Amount must be greater than $0", "amount_cents"));
    return {};
}

Result<void> validate_day_of_month(std::int32_t day_of_month) {
    if (day_of_month < 1 || day_of_month > 31)
        return fail(AppError::validation("Day of month must be between 1 and 31", "day_of_month"));
    return {};
}

Result<void> ensure_source_exists(Connection& connection, std::int64_t source_id) {
    auto statement = TRY(connection.prepare("SELECT EXISTS(SELECT 1 FROM income_sources WHERE id = ?1)"));
    TRY(statement.bind(1, source_id));
    if (!TRY(statement.step()) || statement.column_int64(0) == 0)
        return fail(AppError::validation("Income source not found", "source_id"));
    return {};
}

Result<std::vector<RecurringIncomeTemplate>> list_templates(Connection& connection) {
    return select_templates(connection, " ORDER BY s.name ASC, t.id ASC");
}

Result<RecurringIncomeTemplate> get_template(Connection& connection, std::int64_t id) {
    auto statement = TRY(connection.prepare(std::string(kTemplateSelect) + " WHERE t.id = ?1"));
    TRY(statement.bind(1, id));
    if (!TRY(statement.step())) return fail(AppError::database("Query returned no rows"));
    return map_template_row(statement);
}

Result<RecurringIncomeTemplate> create_template(Connection& connection, TemplateInput const& input) {
    TRY(validate_input(connection, input));
    TRY(connection.execute("INSERT INTO recurring_income_templates (source_id, amount_cents, day_of_month, account_id) "
                           "VALUES (?1, ?2, ?3, ?4)",
                           input.source_id, input.amount_cents, input.day_of_month, input.account_id));
    return get_template(connection, connection.last_insert_rowid());
}

Result<RecurringIncomeTemplate> update_template(Connection& connection, std::int64_t id, TemplateInput const& input,
                                                bool is_active) {
    TRY(validate_input(connection, input));
    auto const changed = TRY(connection.execute(
        "UPDATE recurring_income_templates SET source_id = ?1, amount_cents = ?2, day_of_month = ?3, account_id = ?4, "
        "is_active = ?5, updated_at = datetime('now') WHERE id = ?6",
        input.source_id, input.amount_cents, input.day_of_month, input.account_id, std::int64_t{is_active ? 1 : 0},
        id));
    if (changed == 0) return fail(template_not_found());
    return get_template(connection, id);
}

Result<void> delete_template(Connection& connection, std::int64_t id) {
    auto const deleted = TRY(connection.execute("DELETE FROM recurring_income_templates WHERE id = ?1", id));
    if (deleted == 0) return fail(template_not_found());
    return {};
}

Result<AppliedIncome> apply_due_templates(Connection& connection) {
    return apply_due_templates(connection, dates::today_local());
}

Result<AppliedIncome> apply_due_templates(Connection& connection, date::year_month_day today) {
    auto const templates = TRY(select_templates(connection, " WHERE t.is_active = 1 ORDER BY s.name ASC, t.id ASC"));
    AppliedIncome applied;
    if (templates.empty()) return applied;
    auto run = TRY(Backfill::begin(connection));
    for (auto const& recurring : templates) {
        auto const done = backfill_template(run, recurring, today, applied);
        if (!done)
            log::error(kLogTarget, "Skipping recurring income template {}: {}", recurring.id, done.error().debug());
    }
    TRY(run.commit());
    return applied;
}

} // namespace lodra::db::recurring_income
