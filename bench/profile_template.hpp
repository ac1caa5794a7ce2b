// The generated 100k profile that every benchmark copies from: built once per
// benchmark run, on first use, in a temporary folder, and checkpointed so that
// its file alone holds it.
#pragma once

#include <filesystem>

#include "db/database.hpp"
#include "profile_generator.hpp"
#include "support/temp_dir.hpp"

namespace lodra::bench {

struct ProfileTemplate {
    testing::TempDir dir;
    std::filesystem::path path = dir / "template.db";
    ProfileShape shape;
    GeneratedProfile profile;

    ProfileTemplate() {
        auto connection = db::open_database(path).value();
        profile = generate_profile(connection, shape).value();
        connection.execute_batch("PRAGMA wal_checkpoint(TRUNCATE);").value();
    }

    static ProfileTemplate const& get() {
        static ProfileTemplate const instance;
        return instance;
    }
};

} // namespace lodra::bench
