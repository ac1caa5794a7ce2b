// Every row of the program's registry must match the manifest: same shape,
// same parameter keys and kinds in the same order. Rows are added as their
// bodies are built; the manifest already holds all of them.
#include <gtest/gtest.h>

#include "commands/registry.hpp"
#include "support/manifest_check.hpp"

namespace lodra::commands {
namespace {

TEST(RegistryManifest, EveryRegisteredCommandMatchesItsManifestEntry) {
    ASSERT_FALSE(command_registry().rows().empty());
    testing::expect_rows_match_manifest(command_registry());
}

} // namespace
} // namespace lodra::commands
