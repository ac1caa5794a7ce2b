// The one check of registry rows against the command manifest, shared by the
// whole-program test and by each command area's tests: a row must have its
// entry's shape and the keys and kinds of its parameters in the same order,
// since that order decides which refusal a bad call gets.
#pragma once

#include <initializer_list>
#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "commands/manifest.hpp"
#include "commands/registry.hpp"

namespace lodra::testing {

// The names of the manifest's commands that belong to the given areas.
inline std::set<std::string> manifest_commands_of(std::initializer_list<std::string_view> areas) {
    std::set<std::string> names;
    for (auto const& entry : commands::manifest::entries())
        for (auto const area : areas)
            if (entry.area == area) names.emplace(entry.name);
    return names;
}

// Every row of `registry` matches its manifest entry.
inline void expect_rows_match_manifest(commands::Registry const& registry) {
    for (auto const* row : registry.rows()) {
        SCOPED_TRACE(row->name);
        auto const* entry = commands::manifest::find(row->name);
        ASSERT_NE(entry, nullptr) << "registered but not in the manifest";
        EXPECT_EQ(row->shape, entry->shape);
        ASSERT_EQ(row->params.size(), entry->params.size());
        for (std::size_t index = 0; index < row->params.size(); ++index) {
            EXPECT_EQ(row->params[index].key, entry->params[index].key) << "parameter " << index;
            EXPECT_EQ(row->params[index].kind, entry->params[index].kind) << "parameter " << index;
        }
    }
}

// The same, and `registry` registers exactly the commands `names`.
inline void expect_rows_match_manifest(commands::Registry const& registry, std::set<std::string> const& names) {
    expect_rows_match_manifest(registry);
    std::set<std::string> registered;
    for (auto const* row : registry.rows()) registered.insert(row->name);
    EXPECT_EQ(registered, names);
}

} // namespace lodra::testing
