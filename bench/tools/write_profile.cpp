// Writes the generated benchmark profile into an application-data folder as
// its default profile, so the real program (by hand, or the end-to-end
// benchmarks) opens ten years of realistic data. The folder must not hold a
// profile database yet: an existing one is never overwritten.
//
// Usage: lodra_write_profile <application-data folder> [--last-day YYYY-MM-DD]
//                            [--years N] [--expenses N]
//   --last-day  the last day of generated data (default: today), so the
//               current month has its share of the rows
//   --years     years of data ending on that day (default 10)
//   --expenses  expenses over those years (default 100,000); 24,000 over one
//               year gives months of about 2,000 expenses
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/dates.hpp"
#include "db/database.hpp"
#include "profile_generator.hpp"

namespace {

using lodra::bench::ProfileShape;

constexpr char const* kUsage =
    "usage: lodra_write_profile <application-data folder> [--last-day YYYY-MM-DD] [--years N] [--expenses N]\n";

std::optional<int> positive_number(std::string_view text) {
    int value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value <= 0) return std::nullopt;
    return value;
}

struct Request {
    std::filesystem::path folder;
    ProfileShape shape;
};

// The request of the command line, or nullopt (with a message printed) when it is not one.
std::optional<Request> parse_arguments(int argc, char** argv) {
    if (argc < 2 || std::string_view(argv[1]).starts_with("--")) return std::nullopt;
    Request request{.folder = argv[1], .shape = {}};
    request.shape.last_day = lodra::dates::today_local();
    for (int index = 2; index + 1 < argc; index += 2) {
        std::string_view const option = argv[index];
        std::string_view const value = argv[index + 1];
        if (option == "--last-day") {
            auto const day = lodra::dates::parse_iso_date(value);
            if (!day) return std::nullopt;
            request.shape.last_day = *day;
        } else if (option == "--years" && positive_number(value)) {
            request.shape.years = *positive_number(value);
        } else if (option == "--expenses" && positive_number(value)) {
            request.shape.expenses = *positive_number(value);
        } else {
            return std::nullopt;
        }
    }
    if (argc % 2 != 0) return std::nullopt; // an option without its value
    return request;
}

} // namespace

int main(int argc, char** argv) {
    auto const request = parse_arguments(argc, argv);
    if (!request) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    auto const database = request->folder / "lodra.db";
    std::error_code error;
    if (std::filesystem::exists(database, error)) {
        fmt::print(stderr, "{} already exists; it is left as it is\n", database.string());
        return 1;
    }
    std::filesystem::create_directories(request->folder, error);
    if (error) {
        fmt::print(stderr, "cannot create {}: {}\n", request->folder.string(), error.message());
        return 1;
    }
    auto connection = lodra::db::open_database(database);
    if (!connection) {
        fmt::print(stderr, "cannot open {}: {}\n", database.string(), connection.error().message());
        return 1;
    }
    auto const generated = lodra::bench::generate_profile(*connection, request->shape);
    if (!generated) {
        fmt::print(stderr, "generating the profile failed: {}\n", generated.error().message());
        return 1;
    }
    if (auto const checkpoint = connection->execute_batch("PRAGMA wal_checkpoint(TRUNCATE);"); !checkpoint) {
        fmt::print(stderr, "checkpoint failed: {}\n", checkpoint.error().message());
        return 1;
    }
    fmt::print("{}: {} expenses over {} years ending {}\n", database.string(), request->shape.expenses,
               request->shape.years, lodra::dates::format_iso_date(request->shape.last_day));
    return 0;
}
