// Registration of every command the program serves, one function per
// command area. A command whose body is not built yet has no row, so the
// transport answers it with "Command <name> not found".
#pragma once

namespace lodra::commands {

class Registry;

void register_all_commands(Registry& registry);

} // namespace lodra::commands
