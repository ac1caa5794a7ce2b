// The budget structure: `budget_groups` and `budget_categories`. This module
// owns those tables; other domains ask it about categories instead of
// querying them (an expense or a recurring template must name an active one).
//
// Rows are never removed while history points at them: a category is only
// ever soft-deleted (its `deleted_at` set once, never cleared), and a group
// is removed outright only when no category row was ever attached to it.
// A row is live while `deleted_at` IS NULL; every list and lookup here shows
// live rows only, and the month views bring soft-deleted rows back for the
// months in which money was spent under them.
//
// None of these functions takes the DbState lock: callers hold it. Only
// delete_category and reorder_categories open a transaction; create_group
// and create_category open none, so a template apply can run them inside
// its own transaction and create a whole template or nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/json_writer.hpp"
#include "core/record.hpp"
#include "db/connection.hpp"

namespace lodra::db::budget {

struct BudgetGroup {
    std::int64_t id = 0;
    std::string name;
    std::int32_t sort_order = 0;
    std::string created_at;
    // True only in the month view, for a soft-deleted group.
    bool is_deleted = false;

    OrderedJson to_json() const;
    void write_json(json::Writer& writer) const;
    friend bool operator==(BudgetGroup const&, BudgetGroup const&) = default;
};

struct BudgetCategory {
    std::int64_t id = 0;
    std::int64_t group_id = 0;
    std::string name;
    std::int64_t target_cents = 0;
    std::int32_t sort_order = 0;
    std::string created_at;

    OrderedJson to_json() const;
    void write_json(json::Writer& writer) const;
    friend bool operator==(BudgetCategory const&, BudgetCategory const&) = default;
};

// One category of the month view with what was spent under it that month.
struct BudgetCategoryStatus {
    std::int64_t id = 0;
    std::int64_t group_id = 0;
    std::string name;
    std::int64_t target_cents = 0;
    std::int64_t spent_cents = 0;
    bool is_deleted = false;

    OrderedJson to_json() const;
    void write_json(json::Writer& writer) const;
    friend bool operator==(BudgetCategoryStatus const&, BudgetCategoryStatus const&) = default;
};

} // namespace lodra::db::budget

namespace lodra {
template <>
struct RecordTraits<db::budget::BudgetGroup> {
    using Group = db::budget::BudgetGroup;
    static constexpr std::string_view name = "BudgetGroup";
    static constexpr auto fields =
        std::make_tuple(field("id", &Group::id), field("name", &Group::name), field("sort_order", &Group::sort_order),
                        field("created_at", &Group::created_at), field("is_deleted", &Group::is_deleted));
};
template <>
struct RecordTraits<db::budget::BudgetCategory> {
    using Category = db::budget::BudgetCategory;
    static constexpr std::string_view name = "BudgetCategory";
    static constexpr auto fields =
        std::make_tuple(field("id", &Category::id), field("group_id", &Category::group_id),
                        field("name", &Category::name), field("target_cents", &Category::target_cents),
                        field("sort_order", &Category::sort_order), field("created_at", &Category::created_at));
};
template <>
struct RecordTraits<db::budget::BudgetCategoryStatus> {
    using Status = db::budget::BudgetCategoryStatus;
    static constexpr std::string_view name = "BudgetCategoryStatus";
    static constexpr auto fields =
        std::make_tuple(field("id", &Status::id), field("group_id", &Status::group_id), field("name", &Status::name),
                        field("target_cents", &Status::target_cents), field("spent_cents", &Status::spent_cents),
                        field("is_deleted", &Status::is_deleted));
};
} // namespace lodra

namespace lodra::db::budget {

// The result of a name lookup: one live row, none, or more than one.
struct NameLookup {
    enum class Kind { Found, NotFound, Ambiguous };
    Kind kind = Kind::NotFound;
    std::int64_t id = 0; // only for Found

    static NameLookup found(std::int64_t id) { return {Kind::Found, id}; }
    static NameLookup not_found() { return {Kind::NotFound, 0}; }
    static NameLookup ambiguous() { return {Kind::Ambiguous, 0}; }
    friend bool operator==(NameLookup const&, NameLookup const&) = default;
};

inline constexpr char const* kGroupNotFound = "Budget group not found";
inline constexpr char const* kCategoryNotFound = "Budget category not found";

// True only for a category that exists and is not soft-deleted.
Result<bool> category_is_active(Connection& connection, std::int64_t category_id);
// True for any category row, a soft-deleted one included.
Result<bool> category_exists(Connection& connection, std::int64_t category_id);

// True when `budget_groups` holds at least one row; soft-deleted groups count.
Result<bool> has_budget_groups(Connection& connection);

// ---- groups
Result<std::vector<BudgetGroup>> list_groups(Connection& connection);
Result<BudgetGroup> create_group(Connection& connection, std::string_view name);
// Also renames a soft-deleted group, which stays soft-deleted.
Result<BudgetGroup> rename_group(Connection& connection, std::int64_t id, std::string_view name);
// Removes the group outright when no category row ever named it, soft-deletes
// it when only soft-deleted ones do, and refuses while a live one does.
Result<void> delete_group(Connection& connection, std::int64_t id);

// ---- categories
// The group is not tested: the foreign key refuses a missing one, and a
// soft-deleted group accepts new categories.
Result<BudgetCategory> create_category(Connection& connection, std::int64_t group_id, std::string_view name,
                                       std::int64_t target_cents);
// Absent values are left unchanged.
Result<BudgetCategory> update_category(Connection& connection, std::int64_t id, std::optional<std::string_view> name,
                                       std::optional<std::int64_t> target_cents);
// Soft-deletes the category and drops its merchant hints; refused while a
// recurring expense template (active or not) names it.
Result<void> delete_category(Connection& connection, std::int64_t id);
// Live categories of every group, by group id (not the group's position)
// and then position.
Result<std::vector<BudgetCategory>> list_all_categories(Connection& connection);
Result<std::vector<BudgetCategory>> list_group_categories(Connection& connection, std::int64_t group_id);

// ---- name lookups, for the assistants. The argument is trimmed of Unicode
// white space; the stored names are compared through SQLite's TRIM (spaces
// only) and LOWER (ASCII letters only), so "É" and "é" differ.
Result<NameLookup> find_group_by_name(Connection& connection, std::string_view name);
Result<NameLookup> find_category_by_name(Connection& connection, std::string_view name);

// ---- order and month views
AppError category_ids_error(std::string message);
// Gives the group's live categories the positions 0, 1, 2... in the order of
// `category_ids`, which must name each of them exactly once.
Result<void> reorder_categories(Connection& connection, std::int64_t group_id,
                                std::vector<std::int64_t> const& category_ids);
// Every live category, plus each soft-deleted one with spending in the month.
Result<std::vector<BudgetCategoryStatus>> category_status_for_month(Connection& connection, std::int32_t year,
                                                                    std::int32_t month);
// Every live group, plus each soft-deleted one with spending in the month
// under any of its categories, in position order.
Result<std::vector<BudgetGroup>> list_groups_for_month(Connection& connection, std::int32_t year, std::int32_t month);

// The month texts the views compare with strftime: the year zero-padded to
// four characters, the month to two. Neither is range-checked, so an
// impossible month simply matches no expense.
std::string year_text(std::int32_t year);
std::string month_text(std::int32_t month);

} // namespace lodra::db::budget
