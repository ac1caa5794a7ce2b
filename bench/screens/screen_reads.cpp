/*
 * Builds the table of app screens and the reads each makes on opening, pairing a command and its
 * JSON arguments with hand-written SQL and bound values. Nothing here touches a database: the
 * result is plain data for a caller to run. A Statements object turns the year and month in the
 * ids into text date bounds, and its methods return SQL with those bounds already bound.
 * screens_on_open wraps the statements in named Read values where several screens use them, writes
 * the rest inline, and returns a list that owns copies of everything.
 */
#include "screen_reads.hpp"

#include <fmt/format.h>

namespace lodra::bench::screens {

namespace {

// Sets the half of Bound that is_text selects and leaves the other at its empty value. The
// designated initialisers have to keep the field order of Bound.
Bound integer(long long value) { return Bound{.is_text = false, .integer = value, .text = {}}; }
Bound text(std::string value) { return Bound{.is_text = true, .integer = 0, .text = std::move(value)}; }

// Padding matters because the SQL compares dates as text. Year 2024 and month 3 give "2024-03-01";
// without the zero, "2024-3-01" would sort after "2024-10-01".
std::string month_start(int year, int month) { return fmt::format("{:04}-{:02}-01", year, month); }
// Gives the exclusive end of a month, so no query needs to know how many days the month has.
// December rolls into the next year: 2024 and 12 give "2025-01-01", while 2024 and 3 give
// "2024-04-01".
std::string next_month_start(int year, int month) {
    return month == 12 ? month_start(year + 1, 1) : month_start(year, month + 1);
}

// The statements the reads share, so each is written once.
struct Statements {
    // Has to stay the first member: the strings below are initialised from it, and members are
    // initialised in declaration order. Callers set only this one and let the defaults derive the
    // rest.
    ProfileIds ids;
    // From and to form a half-open range, used as date >= from AND date < to. For March 2024 they
    // are "2024-03-01" and "2024-04-01", so an expense on the 31st is in and one on 1 April is
    // out.
    std::string from = month_start(ids.year, ids.month);
    std::string to = next_month_start(ids.year, ids.month);
    // The calendar year that holds the chosen month, also half-open. Any month of 2024 gives
    // "2024-01-01" up to but not including "2025-01-01".
    std::string year_from = month_start(ids.year, 1);
    std::string year_to = month_start(ids.year + 1, 1);
    // The same shape that strftime('%Y-%m', date) yields, such as "2024-03", so the suggested
    // allocation read can compare the two for equality.
    std::string period = fmt::format("{:04}-{:02}", ids.year, ids.month);

    // Rows with a deleted_at value are treated as removed, so a deleted group stays in the table
    // but not in this list.
    BareStatement budget_groups() const {
        return {
            "SELECT id, name, sort_order, created_at FROM budget_groups WHERE deleted_at IS NULL ORDER BY sort_order",
            {}};
    }
    // Sorting by group first keeps the categories of one group next to each other, each group in
    // its own sort order.
    BareStatement all_categories() const {
        return {"SELECT id, group_id, name, target_cents, sort_order, created_at FROM budget_categories "
                "WHERE deleted_at IS NULL ORDER BY group_id, sort_order",
                {}};
    }
    // The one-group form of all_categories. The group is fixed by the binding, so sort_order alone
    // settles the order.
    BareStatement group_categories() const {
        return {"SELECT id, group_id, name, target_cents, sort_order, created_at FROM budget_categories "
                "WHERE group_id = ?1 AND deleted_at IS NULL ORDER BY sort_order",
                {integer(ids.first_group_id)}};
    }
    BareStatement accounts() const { return {"SELECT * FROM accounts ORDER BY name", {}}; }
    BareStatement assets() const { return {"SELECT * FROM passive_assets ORDER BY name", {}}; }
    // The join supplies the category name and has no deleted_at test, so an expense keeps its row
    // and name after its category is deleted. An expense that matches no category row drops out.
    // The id breaks ties between expenses of the same date, which keeps the order stable.
    BareStatement month_expenses() const {
        return {"SELECT e.id, e.merchant, e.amount_cents, e.budget_category_id, bc.name, e.date, e.source, "
                "e.created_at, e.account_id FROM expenses e JOIN budget_categories bc ON bc.id = e.budget_category_id "
                "WHERE e.date >= ?1 AND e.date < ?2 ORDER BY e.date DESC, e.id DESC",
                {text(from), text(to)}};
    }
    // The inner query sums expenses per category before the join, so each category yields one row.
    // A live category without expenses has no match and COALESCE turns its NULL into 0. A deleted
    // category stays only when it has expenses in the month: with 1200 cents spent in March it is
    // listed for March, and with nothing in April it is left out there.
    BareStatement month_spent_by_category() const {
        return {"SELECT bc.id, bc.group_id, bc.name, bc.target_cents, COALESCE(s.cents, 0) FROM budget_categories bc "
                "LEFT JOIN (SELECT budget_category_id AS id, SUM(amount_cents) AS cents FROM expenses "
                "WHERE date >= ?1 AND date < ?2 GROUP BY budget_category_id) s ON s.id = bc.id "
                "WHERE bc.deleted_at IS NULL OR s.cents IS NOT NULL ORDER BY bc.group_id, bc.sort_order",
                {text(from), text(to)}};
    }
    // SUM over no rows is NULL, so COALESCE makes an empty month read as 0. The statement returns
    // exactly one row either way.
    BareStatement month_spent_total() const {
        return {"SELECT COALESCE(SUM(amount_cents), 0) FROM expenses WHERE date >= ?1 AND date < ?2",
                {text(from), text(to)}};
    }
    // Takes no dates: the targets are those of the categories that are live now, whichever month
    // is asked for.
    BareStatement targets_total() const {
        return {"SELECT COALESCE(SUM(target_cents), 0) FROM budget_categories WHERE deleted_at IS NULL", {}};
    }
    // Selects by the entry's date, with the same bounds as month_spent_total, so the two totals
    // cover the same days.
    BareStatement month_income_total() const {
        return {"SELECT COALESCE(SUM(amount_cents), 0) FROM income_entries WHERE date >= ?1 AND date < ?2",
                {text(from), text(to)}};
    }
    // Gives each source the sum of its entries in its own latest month. The innermost query finds
    // that month per source, and the join back keeps just the entries in it. A source with 1000 in
    // an earlier month and 500 and 700 in its latest one gets 1200. The outer LEFT JOIN keeps a
    // source that has no entries, with NULL for its total.
    BareStatement income_sources() const {
        return {"SELECT s.id, s.name, s.income_type, s.created_at, s.updated_at, t.cents FROM income_sources s "
                "LEFT JOIN (SELECT e.source_id AS id, SUM(e.amount_cents) AS cents FROM income_entries e "
                "JOIN (SELECT source_id, MAX(month) AS month FROM income_entries GROUP BY source_id) last "
                "ON last.source_id = e.source_id AND last.month = e.month GROUP BY e.source_id) t ON t.id = s.id "
                "ORDER BY s.name",
                {}};
    }
    // Two scalar subqueries put both totals in one row. Joining the two unrelated tables instead
    // would repeat each balance once per asset and inflate the sums.
    BareStatement net_worth_parts() const {
        return {"SELECT (SELECT COALESCE(SUM(balance_cents), 0) FROM accounts), "
                "(SELECT COALESCE(SUM(value_cents), 0) FROM passive_assets)",
                {}};
    }
    // The first seven characters of a date are its month: "2024-03-15" becomes "2024-03". GROUP BY
    // 1, 2 refers to the first two result columns. A month and category pair without expenses has
    // no row, so a reader has to fill the gaps with zero.
    BareStatement year_by_month_and_category() const {
        return {"SELECT substr(date, 1, 7), budget_category_id, SUM(amount_cents) FROM expenses "
                "WHERE date >= ?1 AND date < ?2 GROUP BY 1, 2",
                {text(year_from), text(year_to)}};
    }
    // Groups by the stored month column but limits by date, so both columns of an entry take part.
    // A month without income has no row.
    BareStatement year_income_by_month() const {
        return {"SELECT month, SUM(amount_cents) FROM income_entries WHERE date >= ?1 AND date < ?2 GROUP BY month",
                {text(year_from), text(year_to)}};
    }
    // The key is bound, not pasted into the SQL, so the statement text is the same for each
    // setting. A key that was never stored gives no row rather than an empty value.
    BareStatement config_value(std::string key) const {
        return {"SELECT value FROM config WHERE key = ?1", {text(std::move(key))}};
    }
    // Archived projects are left out, and the id settles the order between projects of equal
    // priority.
    BareStatement projects() const {
        return {"SELECT id, name, target_cents, target_date, priority, icon, color, archived_at, created_at, "
                "updated_at FROM projects WHERE archived_at IS NULL ORDER BY priority, id",
                {}};
    }
    // Gives each live project its total contributions and its recent ones in a single pass. The
    // CASE adds a contribution to the second sum only if it is dated no earlier than three months
    // before the month starts: for June 2024 that is from "2024-03-01" on, with no upper limit.
    // The LEFT JOIN keeps a project without contributions, with 0 in both sums.
    BareStatement pace_inputs() const {
        return {"SELECT p.id, p.target_cents, p.target_date, p.created_at, COALESCE(SUM(pc.amount_cents), 0), "
                "COALESCE(SUM(CASE WHEN pc.date >= date(?1, '-3 months') THEN pc.amount_cents ELSE 0 END), 0) "
                "FROM projects p LEFT JOIN project_contributions pc ON pc.project_id = p.id "
                "WHERE p.archived_at IS NULL GROUP BY p.id ORDER BY p.priority, p.id",
                {text(from)}};
    }
    // The join repeats a project once per contribution, which is why projects are counted with
    // DISTINCT and targets are summed in a subquery of their own. One project with a target of
    // 5000 and three contributions would otherwise count as 3 projects with a target of 15000.
    BareStatement projects_summary() const {
        return {"SELECT COUNT(DISTINCT p.id), COALESCE(SUM(c.amount_cents), 0), COALESCE((SELECT SUM(target_cents) "
                "FROM projects WHERE archived_at IS NULL), 0) FROM projects p LEFT JOIN project_contributions c "
                "ON c.project_id = p.id WHERE p.archived_at IS NULL",
                {}};
    }
    // Covers the twelve whole months before the chosen one and leaves that month out. For June
    // 2024 the range is "2023-06-01" up to but not including "2024-06-01". The parameter ?1
    // appears twice but is one binding.
    BareStatement last_twelve_months_spent() const {
        return {"SELECT substr(date, 1, 7), SUM(amount_cents) FROM expenses WHERE date >= date(?1, '-12 months') "
                "AND date < ?1 GROUP BY 1",
                {text(from)}};
    }
};

// Doubled braces are how fmt writes a literal brace. The month is not padded here, since JSON
// numbers may not start with a zero: March 2024 gives {"year": 2024, "month": 3}.
std::string year_month(ProfileIds const& ids) {
    return fmt::format(R"({{"year": {}, "month": {}}})", ids.year, ids.month);
}

} // namespace

// The ids have to match the profile being measured, as they go both into the JSON arguments and
// into the SQL bindings. The order of the screens, and of the reads inside each, is the order
// written below. A read shared by several screens is copied into each, so changing its definition
// here changes it on all of them.
std::vector<Screen> screens_on_open(ProfileIds const& ids) {
    Statements const s{.ids = ids};
    std::string const period = year_month(ids);
    std::string const year = fmt::format(R"({{"year": {}}})", ids.year);
    // Needs three statements because spending, targets and income come from different tables; each
    // returns a single row.
    Read const budget_summary{
        "get_budget_summary", period, {s.month_spent_total(), s.targets_total(), s.month_income_total()}};
    Read const groups{"get_budget_groups", "{}", {s.budget_groups()}};
    Read const all_categories{"get_all_budget_categories", "{}", {s.all_categories()}};
    Read const accounts{"get_accounts", "{}", {s.accounts()}};
    Read const income_sources{"get_income_sources", "{}", {s.income_sources()}};
    Read const expenses{"get_expenses", period, {s.month_expenses()}};
    Read const net_worth{"get_current_net_worth", "{}", {s.net_worth_parts()}};
    // Combines the monthly spending history with the current totals. The detail and projection
    // reads further down start from the same two statements.
    Read const health_summary{
        "get_financial_health_summary", "{}", {s.last_twelve_months_spent(), s.net_worth_parts()}};
    Read const yearly{"get_yearly_summary", year, {s.year_by_month_and_category(), s.year_income_by_month()}};
    Read const income_total{"get_income_total", period, {s.month_income_total()}};
    Read const ai_config{"get_ai_config", "{}", {s.config_value("ai_provider")}};
    Read const user_profile{"get_user_profile", "{}", {{"SELECT key, value FROM config WHERE key LIKE 'user_%'", {}}}};
    Read const active_profile{"get_active_profile", "{}", {}};
    Read const auth_session{"get_auth_session", "{}", {}};
    Read const premium{"get_cloud_ai_premium", "{}", {}};
    Read const avatar{"get_user_avatar", "{}", {}};

    // Each read is written as command, arguments, statements and an optional call count. Only
    // get_vehicle sets the count: it is made once per vehicle, so a profile with three vehicles
    // makes three calls and one with none makes zero. Where an argument limits the rows, the SQL
    // repeats the value by hand: "limit": 12 goes with LIMIT 12, "period": "1y" with '-1 year',
    // and "project_id": 1 with integer(1). Change both together, or the command and its bare SQL
    // no longer do comparable work.
    return {
        {"shell", {{"check_picker_gate", "{}", {}}, active_profile, auth_session, premium, avatar}},
        {"Today",
         {{"check_onboarding_status",
           "{}",
           {{"SELECT EXISTS(SELECT 1 FROM budget_groups WHERE deleted_at IS NULL)", {}},
            s.config_value("onboarding_completed")}},
          budget_summary,
          {"get_top_budget_categories",
           fmt::format(R"({{"year": {}, "month": {}, "limit": 5}})", ids.year, ids.month),
           {{"SELECT bc.id, bc.name, bc.target_cents, SUM(e.amount_cents) AS spent FROM expenses e "
             "JOIN budget_categories bc ON bc.id = e.budget_category_id WHERE e.date >= ?1 AND e.date < ?2 "
             "GROUP BY bc.id ORDER BY spent DESC LIMIT 5",
             {text(s.from), text(s.to)}}}},
          {"get_spending_breakdown",
           period,
           {{"SELECT bg.id, bg.name, SUM(e.amount_cents) FROM expenses e JOIN budget_categories bc "
             "ON bc.id = e.budget_category_id JOIN budget_groups bg ON bg.id = bc.group_id "
             "WHERE e.date >= ?1 AND e.date < ?2 GROUP BY bg.id ORDER BY 3 DESC",
             {text(s.from), text(s.to)}}}},
          income_total,
          {"get_latest_expense", "{}", {{"SELECT * FROM expenses ORDER BY date DESC, id DESC LIMIT 1", {}}}},
          net_worth,
          {"get_recent_net_worth_snapshots",
           R"({"limit": 12})",
           {{"SELECT * FROM net_worth_snapshots ORDER BY snapshot_date DESC, id DESC LIMIT 12", {}}}},
          {"get_savings_projects_summary", "{}", {s.projects_summary()}},
          health_summary,
          yearly}},
        {"profile picker",
         {{"list_datasets", "{}", {}}, {"get_active_dataset_id", "{}", {}}, active_profile, auth_session}},
        {"first-run set-up",
         {{"list_system_templates", "{}", {}},
          {"get_system_template_detail", R"({"template_id": "canadian-starter"})", {}},
          groups,
          {"get_budget_categories", fmt::format(R"({{"group_id": {}}})", ids.first_group_id), {s.group_categories()}},
          accounts,
          {"get_assets", "{}", {s.assets()}},
          income_sources}},
        {"profile",
         {auth_session,
          active_profile,
          user_profile,
          {"get_countries", "{}", {}},
          {"get_subdivisions", R"({"country_code": "CA"})", {}},
          avatar}},
        {"budget",
         {{"get_budget_groups_for_month",
           period,
           {{"SELECT bg.id, bg.name, bg.sort_order, bg.created_at FROM budget_groups bg WHERE bg.deleted_at IS NULL "
             "OR EXISTS (SELECT 1 FROM budget_categories bc JOIN expenses e ON e.budget_category_id = bc.id "
             "WHERE bc.group_id = bg.id AND e.date >= ?1 AND e.date < ?2) ORDER BY bg.sort_order",
             {text(s.from), text(s.to)}}}},
          {"get_budget_status", period, {s.month_spent_by_category()}},
          budget_summary,
          expenses,
          {"get_budget_categories", fmt::format(R"({{"group_id": {}}})", ids.first_group_id), {s.group_categories()}},
          groups,
          all_categories,
          accounts}},
        {"transactions", {expenses, all_categories, groups, accounts}},
        {"income",
         {income_sources,
          {"get_income_entries_by_month",
           period,
           {{"SELECT e.*, s.name, s.income_type FROM income_entries e JOIN income_sources s ON s.id = e.source_id "
             "WHERE e.date >= ?1 AND e.date < ?2 ORDER BY e.date DESC, e.id DESC",
             {text(s.from), text(s.to)}}}},
          income_total,
          {"get_income_source_year_totals",
           year,
           {{"SELECT source_id, SUM(amount_cents) FROM income_entries WHERE date >= ?1 AND date < ?2 GROUP BY "
             "source_id",
             {text(s.year_from), text(s.year_to)}}}},
          accounts}},
        {"recurring",
         {{"get_recurring_templates",
           "{}",
           {{"SELECT t.*, bc.name FROM recurring_expense_templates t JOIN budget_categories bc "
             "ON bc.id = t.budget_category_id ORDER BY t.merchant",
             {}}}},
          {"get_recurring_income_templates",
           "{}",
           {{"SELECT t.*, s.name FROM recurring_income_templates t JOIN income_sources s ON s.id = t.source_id "
             "ORDER BY s.name",
             {}}}},
          all_categories,
          groups,
          income_sources,
          accounts}},
        {"accounts",
         {accounts,
          net_worth,
          {"get_account_earmark_breakdown",
           fmt::format(R"({{"account_id": {}}})", ids.first_account_id),
           {{"SELECT balance_cents FROM accounts WHERE id = ?1", {integer(ids.first_account_id)}},
            {"SELECT c.project_id, p.name, COALESCE(SUM(c.amount_cents), 0) AS earmarked FROM project_contributions c "
             "JOIN projects p ON p.id = c.project_id WHERE c.account_id = ?1 GROUP BY c.project_id, p.name "
             "ORDER BY earmarked DESC, p.name",
             {integer(ids.first_account_id)}}}}}},
        {"projects",
         {{"get_projects", "{}", {s.projects()}},
          {"get_project_saved_totals",
           "{}",
           {{"SELECT p.id, COALESCE(SUM(c.amount_cents), 0) FROM projects p LEFT JOIN project_contributions c "
             "ON c.project_id = p.id WHERE p.archived_at IS NULL GROUP BY p.id",
             {}}}},
          {"get_project_thumbnails",
           "{}",
           {{"SELECT pi.project_id, pi.thumbnail_bytes, pi.thumbnail_mime FROM project_images pi JOIN projects p "
             "ON p.id = pi.project_id WHERE p.archived_at IS NULL AND pi.thumbnail_bytes IS NOT NULL ORDER BY "
             "pi.project_id",
             {}}}},
          {"get_suggested_allocation",
           "{}",
           {s.projects(),
            {"SELECT project_id, amount_cents FROM project_contributions", {}},
            {"SELECT MAX(date), COALESCE(SUM(amount_cents), 0), COUNT(DISTINCT project_id) FROM "
             "project_contributions WHERE source = 'suggested' AND strftime('%Y-%m', date) = ?1",
             {text(s.period)}},
            s.config_value("projects_suggestion_skipped_month"),
            s.month_income_total(),
            s.month_spent_total()}},
          {"get_project_pace", "{}", {s.pace_inputs()}},
          {"get_project_contributions",
           R"({"project_id": 1})",
           {{"SELECT id, project_id, account_id, amount_cents, source, date, created_at FROM project_contributions "
             "WHERE project_id = ?1 ORDER BY date DESC, id DESC",
             {integer(1)}}}},
          health_summary,
          accounts,
          ai_config,
          premium}},
        {"assets", {{"get_assets", "{}", {s.assets()}}, net_worth}},
        {"net worth",
         {net_worth,
          {"get_net_worth_history",
           R"({"period": "1y"})",
           {{"SELECT * FROM net_worth_snapshots WHERE snapshot_date >= date(?1, '-1 year') ORDER BY snapshot_date",
             {text(s.from)}}}},
          {"get_net_worth_change",
           R"({"period": "1y"})",
           {{"SELECT (SELECT total_cents FROM net_worth_snapshots WHERE snapshot_date >= date(?1, '-1 year') "
             "ORDER BY snapshot_date LIMIT 1), (SELECT total_cents FROM net_worth_snapshots "
             "WHERE snapshot_date >= date(?1, '-1 year') ORDER BY snapshot_date DESC LIMIT 1)",
             {text(s.from)}}}}}},
        {"where to put your money",
         {{"get_financial_health_detail", "{}", {s.last_twelve_months_spent(), s.net_worth_parts(), s.accounts()}},
          {"get_tfsa_accumulated_limit", "{}", {}}}},
        {"spending trends",
         {{"get_spending_trends",
           R"({"months": 6})",
           {{"SELECT substr(date, 1, 7), budget_category_id, SUM(amount_cents) FROM expenses "
             "WHERE date >= date(?1, '-6 months') AND date < ?2 GROUP BY 1, 2",
             {text(s.from), text(s.to)}}}},
          ai_config,
          active_profile,
          auth_session}},
        {"year summary", {yearly}},
        {"projection",
         {{"get_projection_input", "{}", {s.last_twelve_months_spent(), s.net_worth_parts(), s.income_sources()}}}},
        {"retirement",
         {{"get_retirement_input", "{}", {s.net_worth_parts(), s.income_sources()}},
          user_profile,
          {"get_retirement_age_override", "{}", {s.config_value("retirement_age_override")}},
          {"get_retirement_pension_cents", "{}", {s.config_value("retirement_pension_cents")}},
          {"get_retirement_employer_pension_cents", "{}", {s.config_value("retirement_employer_pension_cents")}},
          {"get_retirement_employer_pension_start_age",
           "{}",
           {s.config_value("retirement_employer_pension_start_age")}},
          {"get_retirement_pension_tax_rate_percent", "{}", {s.config_value("retirement_pension_tax_rate_percent")}}}},
        {"statement import", {all_categories, groups}},
        {"car",
         {{"get_vehicles", "{}", {{"SELECT * FROM vehicles ORDER BY nickname", {}}}},
          {"get_vehicle",
           fmt::format(R"({{"id": {}}})", ids.first_vehicle_id),
           {{"SELECT * FROM vehicles WHERE id = ?1", {integer(ids.first_vehicle_id)}},
            {"SELECT * FROM maintenance_tasks WHERE vehicle_id = ?1 ORDER BY id", {integer(ids.first_vehicle_id)}}},
           ids.vehicles},
          {"get_maintenance_task_baselines", "{}", {}},
          {"get_vehicle_catalog_status", "{}", {}},
          {"get_vehicle_makes", "{}", {}},
          {"get_vehicle_models", R"({"make": "Toyota", "year": 2020})", {}},
          {"get_service_history",
           fmt::format(R"({{"vehicle_id": {}}})", ids.first_vehicle_id),
           {{"SELECT l.*, t.task_type_key, t.custom_task_name FROM maintenance_service_logs l "
             "LEFT JOIN maintenance_tasks t ON t.id = l.task_id WHERE l.vehicle_id = ?1 "
             "ORDER BY l.service_date DESC, l.id DESC",
             {integer(ids.first_vehicle_id)}}}}}},
        {"AI chat",
         {{"list_conversations",
           R"({"agent_id": "budget-helper"})",
           {{"SELECT * FROM chat_conversations WHERE agent_id = ?1 ORDER BY updated_at DESC",
             {text("budget-helper")}}}},
          {"get_chat_messages",
           R"({"conversation_id": 1})",
           {{"SELECT * FROM chat_messages WHERE conversation_id = ?1 ORDER BY id", {integer(1)}}}}}},
        {"settings", {ai_config, {"list_system_templates", "{}", {}}}},
    };
}

} // namespace lodra::bench::screens
