/*
 * Keeps budget groups and their categories in SQLite: creating, changing, removing, reordering and
 * finding them by name, and listing them for a month together with what was spent. Functions work
 * on the caller's connection, and input is checked before the first write. Creating and changing a
 * record end by reading the row back by id, so the caller gets what the table holds, its defaults
 * included. Removal usually sets deleted_at: the live lists then skip the row, while the month
 * views still show it when that month's expenses point at it. Removing a category and reordering
 * open their own transaction.
 */
#include "db/budget.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "core/record_json.hpp"
#include "core/text.hpp"
#include "db/month_rows.hpp"
#include "db/record_row.hpp"

namespace lodra::db::budget {

OrderedJson BudgetGroup::to_json() const { return record::to_json(*this); }
void BudgetGroup::write_json(json::Writer& writer) const { record::write_json(*this, writer); }
OrderedJson BudgetCategory::to_json() const { return record::to_json(*this); }
void BudgetCategory::write_json(json::Writer& writer) const { record::write_json(*this, writer); }
OrderedJson BudgetCategoryStatus::to_json() const { return record::to_json(*this); }
void BudgetCategoryStatus::write_json(json::Writer& writer) const { record::write_json(*this, writer); }

namespace {

// read_group takes the columns by position, so this list and the ones in list_groups must keep the
// order id, name, sort_order, created_at.
constexpr char const* kSelectGroupById = "SELECT id, name, sort_order, created_at FROM budget_groups WHERE id = ?1";
constexpr char const* kSelectCategoryById =
    "SELECT id, group_id, name, target_cents, sort_order, created_at FROM budget_categories WHERE id = ?1";
constexpr char const* kLiveCategoryExists =
    "SELECT EXISTS(SELECT 1 FROM budget_categories WHERE id = ?1 AND deleted_at IS NULL)";
constexpr char const* kCategoryRowExists = "SELECT EXISTS(SELECT 1 FROM budget_categories WHERE id = ?1)";

// The group columns come without `is_deleted`: every operation here returns
// false for it, so the flag keeps its default.
Result<BudgetGroup> read_group(Statement const& row) {
    BudgetGroup group;
    group.id = row.column_int64(0);
    group.name = row.column_text(1);
    group.sort_order = TRY(int32_column(row, 2));
    group.created_at = row.column_text(3);
    return group;
}

// Every row read, or the first read's error (a stored position past 32 bits).
template <typename Read>
auto read_all(Statement& statement, Read read) -> Result<std::vector<typename decltype(read(statement))::value_type>> {
    // The element type comes from the Result that `read` returns, so the same loop serves whole
    // records and the bare ids of lookup.
    std::vector<typename decltype(read(statement))::value_type> rows;
    while (TRY(statement.step())) rows.push_back(TRY(read(statement)));
    return rows;
}

// Takes the first column of the first row; parameters must be bound before the call. COUNT, EXISTS
// and COALESCE(MAX(...)) without GROUP BY give a row even when nothing matches, so the error here
// does not mean "nothing found".
Result<std::int64_t> single_int(Statement& statement) {
    if (!TRY(statement.step())) return fail(AppError::database("Query returned no rows"));
    return statement.column_int64(0);
}

// Does not look at deleted_at. The callers have just inserted or updated the row, so a missing one
// is reported as a database error rather than as a group that was not found.
Result<BudgetGroup> group_by_id(Connection& connection, std::int64_t id) {
    auto statement = TRY(connection.prepare(kSelectGroupById));
    TRY(statement.bind(1, id));
    if (!TRY(statement.step())) return fail(AppError::database("Query returned no rows"));
    return read_group(statement);
}

// Also ignores deleted_at, so a caller that must not touch a removed category has to check that
// first, as update_category does.
Result<BudgetCategory> category_by_id(Connection& connection, std::int64_t id) {
    auto statement = TRY(connection.prepare(kSelectCategoryById));
    TRY(statement.bind(1, id));
    if (!TRY(statement.step())) return fail(AppError::database("Query returned no rows"));
    return read_record_in_range<BudgetCategory>(statement);
}

// `sql` must have ?1 as its only parameter and select a single number; anything but 0 counts as
// true.
Result<bool> exists(Connection& connection, char const* sql, std::int64_t id) {
    auto statement = TRY(connection.prepare(sql));
    TRY(statement.bind(1, id));
    return TRY(single_int(statement)) != 0;
}

// Same contract as exists, but gives the number itself. delete_group asks it twice, with and
// without the deleted_at condition, to tell live categories from removed ones.
Result<std::int64_t> count(Connection& connection, char const* sql, std::int64_t id) {
    auto statement = TRY(connection.prepare(sql));
    TRY(statement.bind(1, id));
    return single_int(statement);
}

// A position as the 32-bit value the column is read as.
Result<std::int32_t> next_position(Statement& statement) {
    // The queries compute MAX + 1 in 64 bits. With 2147483647 already stored the result is
    // 2147483648, which is refused here, before the insert, instead of being stored as a position
    // that no list could read back.
    auto const position = TRY(single_int(statement));
    if (position > std::numeric_limits<std::int32_t>::max() || position < std::numeric_limits<std::int32_t>::min())
        return fail(AppError::database("sort_order out of range: " + std::to_string(position)));
    return static_cast<std::int32_t>(position);
}

// `sql` takes the name as ?1 and returns at most two ids: two are enough to know that a name is
// ambiguous, and the rest need not be read. A blank name is answered as not found without a query.
Result<NameLookup> lookup(Connection& connection, char const* sql, std::string_view name) {
    auto const trimmed = text::trim_white_space(name);
    if (trimmed.empty()) return NameLookup::not_found();
    auto statement = TRY(connection.prepare(sql));
    TRY(statement.bind(1, trimmed));
    auto const ids =
        TRY(read_all(statement, [](Statement const& row) { return Result<std::int64_t>(row.column_int64(0)); }));
    if (ids.empty()) return NameLookup::not_found();
    if (ids.size() > 1) return NameLookup::ambiguous();
    return NameLookup::found(ids.front());
}

} // namespace

// True for a category that is not soft-deleted. Use category_exists when a removed one should
// count too.
Result<bool> category_is_active(Connection& connection, std::int64_t category_id) {
    return exists(connection, kLiveCategoryExists, category_id);
}

// Also true for a soft-deleted category, whose row stays in the table because older expenses may
// still refer to it.
Result<bool> category_exists(Connection& connection, std::int64_t category_id) {
    return exists(connection, kCategoryRowExists, category_id);
}

// Counts soft-deleted groups as well, so the answer stays true after the last visible group was
// soft-deleted.
Result<bool> has_budget_groups(Connection& connection) {
    auto statement = TRY(connection.prepare("SELECT COUNT(*) FROM budget_groups"));
    return TRY(single_int(statement)) > 0;
}

// ---------------------------------------------------------------- groups

Result<std::vector<BudgetGroup>> list_groups(Connection& connection) {
    auto statement = TRY(connection.prepare(
        "SELECT id, name, sort_order, created_at FROM budget_groups WHERE deleted_at IS NULL ORDER BY sort_order"));
    return read_all(statement, read_group);
}

Result<BudgetGroup> create_group(Connection& connection, std::string_view name) {
    auto const trimmed = text::trim_white_space(name);
    if (trimmed.empty()) return fail(AppError::validation("Group name is required", "name"));
    // Over every row, soft-deleted ones included: a new group goes after
    // every group that ever existed, so positions are never reused.
    auto position_query = TRY(connection.prepare("SELECT COALESCE(MAX(sort_order), -1) + 1 FROM budget_groups"));
    // On an empty table MAX is NULL, so the first group gets -1 + 1 = 0; with positions 0, 1 and 4
    // stored the next one gets 5.
    auto const position = TRY(next_position(position_query));
    TRY(connection.execute("INSERT INTO budget_groups (name, sort_order) VALUES (?1, ?2)", trimmed, position));
    // The rowid must be read before anything else inserts on this connection, or the wrong group
    // would be returned.
    return group_by_id(connection, connection.last_insert_rowid());
}

Result<BudgetGroup> rename_group(Connection& connection, std::int64_t id, std::string_view name) {
    auto const trimmed = text::trim_white_space(name);
    if (trimmed.empty()) return fail(AppError::validation("Group name is required", "name"));
    auto const changed = TRY(connection.execute("UPDATE budget_groups SET name = ?1 WHERE id = ?2", trimmed, id));
    // SQLite counts a matched row as changed even when the new name equals the old one, so 0 means
    // that no row has this id.
    if (changed == 0) return fail(AppError::database(kGroupNotFound));
    return group_by_id(connection, id);
}

// Refuses while live categories remain, then picks between two removals: a group that never had a
// category loses its row, while one whose categories were all soft-deleted is only marked, so
// list_groups_for_month can still show it for months with expenses.
Result<void> delete_group(Connection& connection, std::int64_t id) {
    if (!TRY(exists(connection, "SELECT EXISTS(SELECT 1 FROM budget_groups WHERE id = ?1 AND deleted_at IS NULL)", id)))
        return fail(AppError::database(kGroupNotFound));
    if (TRY(count(connection, "SELECT COUNT(*) FROM budget_categories WHERE group_id = ?1 AND deleted_at IS NULL",
                  id)) > 0)
        return fail(AppError::validation("Remove all categories first"));
    // No live category is left at this point, so whatever this count finds is soft-deleted.
    bool const ever_had_categories =
        TRY(count(connection, "SELECT COUNT(*) FROM budget_categories WHERE group_id = ?1", id)) > 0;
    // Soft-deleted categories still point at the group (and expenses at
    // them), so such a group can only be soft-deleted itself.
    auto const changed =
        ever_had_categories
            ? TRY(connection.execute(
                  "UPDATE budget_groups SET deleted_at = datetime('now') WHERE id = ?1 AND deleted_at IS NULL", id))
            : TRY(connection.execute("DELETE FROM budget_groups WHERE id = ?1", id));
    // Both statements report how many rows they touched; 0 means the group was no longer there to
    // remove, and is answered like an unknown id.
    if (changed == 0) return fail(AppError::database(kGroupNotFound));
    return {};
}

// ------------------------------------------------------------ categories

Result<BudgetCategory> create_category(Connection& connection, std::int64_t group_id, std::string_view name,
                                       std::int64_t target_cents) {
    auto const trimmed = text::trim_white_space(name);
    if (trimmed.empty()) return fail(AppError::validation("Category name is required", "name"));
    // Amounts are whole cents, so the smallest target accepted is 1, that is 0.01.
    if (target_cents < 1) return fail(AppError::validation("Target must be greater than 0", "target_cents"));
    // Live categories only: a new category goes right after the visible ones.
    auto position_query = TRY(connection.prepare(
        "SELECT COALESCE(MAX(sort_order), -1) + 1 FROM budget_categories WHERE group_id = ?1 AND deleted_at IS NULL"));
    TRY(position_query.bind(1, group_id));
    // Unlike a group's, this position can repeat a removed category's: with live positions 0 and 1
    // and a soft-deleted 2, the new category gets 2 as well. The live lists never show both.
    auto const position = TRY(next_position(position_query));
    TRY(connection.execute(
        "INSERT INTO budget_categories (group_id, name, target_cents, sort_order) VALUES (?1, ?2, ?3, ?4)", group_id,
        trimmed, target_cents, position));
    return category_by_id(connection, connection.last_insert_rowid());
}

// An absent argument leaves its column alone, and with both absent the row is returned unchanged.
// Both values are validated before either is written, so a bad target does not leave a new name
// behind.
Result<BudgetCategory> update_category(Connection& connection, std::int64_t id, std::optional<std::string_view> name,
                                       std::optional<std::int64_t> target_cents) {
    std::optional<std::string_view> trimmed;
    if (name) {
        trimmed = text::trim_white_space(*name);
        if (trimmed->empty()) return fail(AppError::validation("Category name is required", "name"));
    }
    if (target_cents && *target_cents < 1)
        return fail(AppError::validation("Target must be greater than 0", "target_cents"));
    // The updates below match on id alone and category_by_id reads removed rows too, so this check
    // is what keeps a soft-deleted category from being edited.
    if (!TRY(category_is_active(connection, id))) return fail(AppError::database(kCategoryNotFound));
    if (trimmed) TRY(connection.execute("UPDATE budget_categories SET name = ?1 WHERE id = ?2", *trimmed, id));
    if (target_cents)
        TRY(connection.execute("UPDATE budget_categories SET target_cents = ?1 WHERE id = ?2", *target_cents, id));
    return category_by_id(connection, id);
}

Result<void> delete_category(Connection& connection, std::int64_t id) {
    if (!TRY(category_is_active(connection, id))) return fail(AppError::database(kCategoryNotFound));
    // Templates are counted before the transaction opens, so a refusal leaves the hints and the
    // category as they were.
    if (TRY(count(connection, "SELECT COUNT(*) FROM recurring_expense_templates WHERE budget_category_id = ?1", id)) >
        0)
        return fail(
            AppError::validation("Cannot delete category used by a recurring expense. Remove the template first."));
    // Clearing the hints and marking the category belong together: an error in either returns
    // before the commit. The hints need their own DELETE because the category's row stays, so no
    // foreign key action on deletion would run.
    auto transaction = TRY(Transaction::begin(connection));
    TRY(connection.execute("DELETE FROM merchant_category_hints WHERE budget_category_id = ?1", id));
    auto const changed = TRY(connection.execute(
        "UPDATE budget_categories SET deleted_at = datetime('now') WHERE id = ?1 AND deleted_at IS NULL", id));
    TRY(transaction.commit());
    if (changed == 0) return fail(AppError::database(kCategoryNotFound));
    return {};
}

// Ordered by group id and then by position within the group; the groups' own sort_order plays no
// part, so a caller showing groups in their order must arrange the blocks itself.
Result<std::vector<BudgetCategory>> list_all_categories(Connection& connection) {
    auto statement = TRY(connection.prepare("SELECT id, group_id, name, target_cents, sort_order, created_at "
                                            "FROM budget_categories WHERE deleted_at IS NULL "
                                            "ORDER BY group_id, sort_order"));
    return read_all(statement, read_record_in_range<BudgetCategory>);
}

// Also the reference set for reorder_categories. An unknown group gives an empty list, not an
// error.
Result<std::vector<BudgetCategory>> list_group_categories(Connection& connection, std::int64_t group_id) {
    auto statement = TRY(connection.prepare("SELECT id, group_id, name, target_cents, sort_order, created_at "
                                            "FROM budget_categories WHERE group_id = ?1 AND deleted_at IS NULL "
                                            "ORDER BY sort_order"));
    TRY(statement.bind(1, group_id));
    return read_all(statement, read_record_in_range<BudgetCategory>);
}

// --------------------------------------------------------------- lookups

Result<NameLookup> find_group_by_name(Connection& connection, std::string_view name) {
    // The stored name is trimmed and lowered in SQL to meet the trimmed argument. SQLite's
    // built-in LOWER folds ASCII letters only, so "FOOD" finds "Food" but "ÉPICERIE" does not find
    // "épicerie".
    return lookup(connection,
                  "SELECT id FROM budget_groups WHERE deleted_at IS NULL AND LOWER(TRIM(name)) = LOWER(?1) "
                  "ORDER BY id ASC LIMIT 2",
                  name);
}

// Searches across all groups, so the same category name live in two groups is ambiguous.
Result<NameLookup> find_category_by_name(Connection& connection, std::string_view name) {
    return lookup(connection,
                  "SELECT id FROM budget_categories WHERE deleted_at IS NULL AND LOWER(TRIM(name)) = LOWER(?1) "
                  "ORDER BY id ASC LIMIT 2",
                  name);
}

// ----------------------------------------------------- order and months

AppError category_ids_error(std::string message) { return AppError::validation(std::move(message), "category_ids"); }

// Accepts only a complete permutation of the group's live categories. An empty list is refused
// even for a group that has none.
Result<void> reorder_categories(Connection& connection, std::int64_t group_id,
                                std::vector<std::int64_t> const& category_ids) {
    if (category_ids.empty()) return fail(category_ids_error("At least one category is required"));
    auto const live = TRY(list_group_categories(connection, group_id));
    if (category_ids.size() != live.size())
        return fail(category_ids_error("The submitted order must contain every category in the group exactly once"));

    // Equal size, no repeats and membership together prove a permutation. With live ids 4, 7, 9,
    // the order 4, 7, 7 passes the size check and fails at the second 7; without the repeat check,
    // 9 would silently keep its old position.
    std::unordered_set<std::int64_t> live_ids;
    for (auto const& category : live) live_ids.insert(category.id);
    std::unordered_set<std::int64_t> seen;
    for (std::size_t position = 0; position < category_ids.size(); ++position) {
        auto const id = category_ids[position];
        if (!seen.insert(id).second)
            return fail(
                category_ids_error(fmt::format("Category {} appears more than once in the submitted order", id)));
        if (!live_ids.contains(id))
            return fail(category_ids_error(fmt::format("Category {} is not an active category in this group", id)));
        // Positions are read back as 32-bit values, so a larger index must not reach the table.
        if (position > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            return fail(category_ids_error("The submitted order contains more categories than supported"));
    }

    // One transaction for all the updates, so a failure midway does not commit a mix of old and
    // new positions.
    auto transaction = TRY(Transaction::begin(connection));
    auto update =
        TRY(connection.prepare("UPDATE budget_categories SET sort_order = ?1 WHERE id = ?2 AND deleted_at IS NULL"));
    for (std::size_t position = 0; position < category_ids.size(); ++position) {
        // SQLite refuses to bind to a statement that has been stepped and not reset, so this must
        // come before the binds on every pass after the first.
        update.reset();
        // The index is the new position: the order 9, 4, 7 stores 9 at 0, 4 at 1 and 7 at 2.
        TRY(update.bind(1, static_cast<std::int64_t>(position)));
        TRY(update.bind(2, category_ids[position]));
        TRY(update.run());
    }
    return transaction.commit();
}

// Padded to the text that strftime yields for '%Y' and '%m': March is "03", and comparing with "3"
// would match no row.
std::string year_text(std::int32_t year) { return fmt::format("{:04}", year); }
std::string month_text(std::int32_t month) { return fmt::format("{:02}", month); }

// ---- the category view
//
// The month's spending is read from the month's rows as db/month_rows finds
// them (the index range of its plain dates and a few tested rows) instead of
// date-parsing every expense, or every expense again per category as a join
// would.

Result<std::vector<BudgetCategoryStatus>> category_status_for_month(Connection& connection, std::int32_t year,
                                                                    std::int32_t month) {
    auto const rows = TRY(month_rows::month_rows(connection, month_rows::DatedTable::Expenses, year, month));
    // Expenses are summed per category before the join, so each category meets at most one sum. A
    // live category without spending shows 0; a removed one appears only if the month has a row
    // for it. Removed, with expenses of 1200 and 300, it shows 1500. The test is on s.category_id
    // rather than the amount, so expenses adding up to 0 still keep it listed.
    auto statement = TRY(connection.prepare(
        "SELECT bc.id, bc.group_id, bc.name, bc.target_cents, COALESCE(s.cents, 0) AS spent_cents, "
        "CASE WHEN bc.deleted_at IS NOT NULL THEN 1 ELSE 0 END AS is_deleted "
        "FROM budget_categories bc LEFT JOIN ("
        "SELECT budget_category_id AS category_id, SUM(amount_cents) AS cents FROM (" +
        month_rows::month_rows_sql(month_rows::DatedTable::Expenses, "budget_category_id, amount_cents", 3) +
        ") GROUP BY budget_category_id) s ON s.category_id = bc.id "
        "WHERE bc.deleted_at IS NULL OR s.category_id IS NOT NULL "
        "ORDER BY bc.group_id, bc.sort_order"));
    TRY(statement.bind(1, year_text(year)));
    TRY(statement.bind(2, month_text(month)));
    // The 3 must match the first parameter number given to month_rows_sql above; 1 and 2 are taken
    // by the year and month.
    TRY(month_rows::bind_month_rows(statement, 3, rows));
    return read_all(statement, read_record_in_range<BudgetCategoryStatus>);
}

// A removed group is listed when any of its categories has an expense in the month. The subquery
// leaves bc.deleted_at out on purpose of that rule: delete_group lets a group go only once its
// categories are removed, so a filter there would hide it. A month such as 13 matches no date and
// yields just the live groups.
Result<std::vector<BudgetGroup>> list_groups_for_month(Connection& connection, std::int32_t year, std::int32_t month) {
    auto statement = TRY(connection.prepare("SELECT bg.id, bg.name, bg.sort_order, bg.created_at, "
                                            "CASE WHEN bg.deleted_at IS NOT NULL THEN 1 ELSE 0 END AS is_deleted "
                                            "FROM budget_groups bg "
                                            "WHERE bg.deleted_at IS NULL OR EXISTS (SELECT 1 FROM budget_categories bc "
                                            "JOIN expenses e ON e.budget_category_id = bc.id WHERE bc.group_id = bg.id "
                                            "AND strftime('%Y', e.date) = ?1 AND strftime('%m', e.date) = ?2) "
                                            "ORDER BY bg.sort_order"));
    TRY(statement.bind(1, year_text(year)));
    TRY(statement.bind(2, month_text(month)));
    // This query selects is_deleted as well, which read_group would leave at its default, hence
    // the other reader.
    return read_all(statement, read_record_in_range<BudgetGroup>);
}

} // namespace lodra::db::budget
