// The managed states commands may ask for, with the names the command
// manifest gives them.
#pragma once

#include "ai/ai_state.hpp"
#include "commands/registry.hpp"
#include "storage/db_state.hpp"

namespace lodra::commands {

template <>
struct StateKindName<storage::DbState> {
    static constexpr char const* value = "DbState";
};

template <>
struct StateKindName<ai::AiStateLock> {
    static constexpr char const* value = "AiState";
};

} // namespace lodra::commands
