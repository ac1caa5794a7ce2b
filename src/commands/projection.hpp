// The wealth projection's one command: its starting figures, read under the
// DbState lock so that they come from one state of the database.
#pragma once

#include "core/error.hpp"
#include "db/projection.hpp"
#include "storage/db_state.hpp"

namespace lodra::commands {
class Registry;
void register_projection_commands(Registry& registry);
} // namespace lodra::commands

namespace lodra::commands::projection {

Result<db::projection::ProjectionInput> get_projection_input(storage::DbState& state);

} // namespace lodra::commands::projection
