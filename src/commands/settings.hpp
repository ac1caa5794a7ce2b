// The AI settings commands of the active profile: what is configured, saving
// an OpenAI key or AWS keys (each tested with one live request first),
// testing the installed client, and clearing the profile's keys.
//
// Every command that changes something reads the active profile id first
// and changes configuration and the AI state only for that profile: a switch
// while a key test runs (it takes seconds) ends the command with an
// AiService error rather than configuring the profile switched to.
#pragma once

#include <optional>
#include <string>

#include "ai/ai_state.hpp"
#include "commands/registry.hpp"
#include "core/json.hpp"
#include "storage/db_state.hpp"

namespace lodra::commands::settings {

inline constexpr char const* kProfileChangedMessage =
    "The active profile changed while the AI settings were being saved. Please try again.";

struct AiSettingsView {
    std::optional<std::string> provider; // null when none was ever saved
    bool configured = false;
    std::string region; // "us-east-1" when none was saved
    OrderedJson to_json() const;
};

struct AiConnectionTest {
    std::string status; // always "ok"
    std::string provider;
    OrderedJson to_json() const;
};

Result<AiSettingsView> get_ai_config(storage::DbState& db);
Result<void> save_openai_credentials(std::string const& api_key, storage::DbState& db, ai::AiStateLock& ai_state);
Result<void> save_aws_credentials(std::string const& access_key, std::string const& secret_key,
                                  std::string const& region, storage::DbState& db, ai::AiStateLock& ai_state);
Result<AiConnectionTest> test_ai_connection(ai::AiStateLock& ai_state);
Result<void> clear_ai_credentials(storage::DbState& db, ai::AiStateLock& ai_state);

} // namespace lodra::commands::settings

namespace lodra::commands {
void register_ai_settings_commands(Registry& registry);
}
