/*
 * Finds which projects hold contributions from one account, through a join of both tables.
 * DISTINCT works on the name, so several contributions, or two projects of one name, give a single
 * entry.
 */
#include "db/project.hpp"

namespace lodra::db::project {

Result<std::vector<std::string>> earmarked_project_names(Connection& connection, std::int64_t account_id) {
    auto statement = TRY(connection.prepare("SELECT DISTINCT p.name FROM project_contributions c "
                                            "JOIN projects p ON p.id = c.project_id "
                                            "WHERE c.account_id = ?1 ORDER BY p.name"));
    TRY(statement.bind(1, account_id));
    std::vector<std::string> names;
    while (TRY(statement.step())) names.push_back(statement.column_text(0));
    return names;
}

} // namespace lodra::db::project
