/*
 * Tests for any budget group by a count, which yields a row even when the table is empty.
 */
#include "db/onboarding.hpp"

namespace lodra::db::onboarding {

Result<bool> has_budget_groups(Connection& connection) {
    auto statement = TRY(connection.prepare("SELECT COUNT(*) FROM budget_groups"));
    if (!TRY(statement.step())) return fail(AppError::database("Query returned no rows"));
    return statement.column_int64(0) > 0;
}

} // namespace lodra::db::onboarding
