// Every row of the program's registry must match the manifest: same shape,
// same parameter keys and kinds in the same order. Rows are added as their
// bodies are built; the manifest already holds all of them.
#include <gtest/gtest.h>

#include "commands/manifest.hpp"
#include "commands/registry.hpp"

namespace lodra::commands {
namespace {

TEST(RegistryManifest, EveryRegisteredCommandMatchesItsManifestEntry) {
    auto const rows = command_registry().rows();
    ASSERT_FALSE(rows.empty());
    for (auto const* row : rows) {
        SCOPED_TRACE(row->name);
        auto const* entry = manifest::find(row->name);
        ASSERT_NE(entry, nullptr) << "registered but not in the manifest";
        EXPECT_EQ(row->shape == Shape::Sync, entry->shape == manifest::Shape::Sync);
        ASSERT_EQ(row->params.size(), entry->params.size());
        for (std::size_t i = 0; i < row->params.size(); ++i) {
            EXPECT_EQ(row->params[i].key, entry->params[i].key) << "parameter " << i;
            EXPECT_EQ(row->params[i].kind, entry->params[i].kind) << "parameter " << i;
        }
    }
}

} // namespace
} // namespace lodra::commands
