// Checks that every row a command area registers matches the command
// manifest (shape, keys and kinds in order) and that the area registers
// exactly the manifest's commands of that area.
#pragma once

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "commands/manifest.hpp"
#include "commands/registry.hpp"

namespace lodra::testing {

inline void expect_rows_match_manifest(commands::Registry const& registry, std::set<std::string> const& names) {
    std::set<std::string> registered;
    for (auto const* row : registry.rows()) {
        SCOPED_TRACE(row->name);
        registered.insert(row->name);
        auto const* entry = commands::manifest::find(row->name);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(row->shape == commands::Shape::Sync, entry->shape == commands::manifest::Shape::Sync);
        ASSERT_EQ(row->params.size(), entry->params.size());
        for (std::size_t index = 0; index < row->params.size(); ++index) {
            EXPECT_EQ(row->params[index].key, entry->params[index].key) << index;
            EXPECT_EQ(row->params[index].kind, entry->params[index].kind) << index;
        }
    }
    EXPECT_EQ(registered, names);
}

} // namespace lodra::testing
