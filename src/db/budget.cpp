#include "db/budget.hpp"

namespace lodra::db::budget {

Result<bool> category_is_active(Connection& connection, std::int64_t category_id) {
    auto statement =
        TRY(connection.prepare("SELECT EXISTS(SELECT 1 FROM budget_categories WHERE id = ?1 AND deleted_at IS NULL)"));
    TRY(statement.bind(1, category_id));
    if (!TRY(statement.step())) return false;
    return statement.column_int64(0) != 0;
}

Result<bool> has_budget_groups(Connection& connection) {
    auto statement = TRY(connection.prepare("SELECT COUNT(*) FROM budget_groups"));
    if (!TRY(statement.step())) return fail(AppError::database("Query returned no rows"));
    return statement.column_int64(0) > 0;
}

} // namespace lodra::db::budget
