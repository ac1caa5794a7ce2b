// One corpus of damaged files for every kind of file the program reads from
// disk or from a service: each good sample is spoiled in the same eight ways
// (emptied, cut short, replaced by noise or by another kind's file, made
// hostile for its kind, or swapped for a named pipe, a folder or a link to an
// endless device), then read the way the program reads it. Every one must be
// refused with that kind's own message (a statement's content, which only the
// model reads, is passed on within its size limit), promptly, without growing
// memory without bound, and without the file (or what the person had)
// changing.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>

#include "app/update_manifest.hpp"
#include "commands/import_files.hpp"
#include "core/json.hpp"
#include "core/picture_file.hpp"
#include "db/backup.hpp"
#include "db/budget_template.hpp"
#include "db/connection.hpp"
#include "db/database.hpp"
#include "maintenance/vehicle_catalog.hpp"
#include "storage/avatar_store.hpp"
#include "storage/datasets.hpp"
#include "storage/profile_store.hpp"
#include "support/named_pipe.hpp"
#include "support/picture_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace lodra {
namespace {

namespace fs = std::filesystem;

enum class Damage { ZeroBytes, Truncated, Noise, WrongKind, Hostile, NamedPipe, Folder, LinkToEndlessDevice };

constexpr Damage kContentDamage[] = {Damage::ZeroBytes, Damage::Truncated, Damage::Noise, Damage::WrongKind,
                                     Damage::Hostile};
constexpr Damage kEveryDamage[] = {Damage::ZeroBytes, Damage::Truncated, Damage::Noise,  Damage::WrongKind,
                                   Damage::Hostile,   Damage::NamedPipe, Damage::Folder, Damage::LinkToEndlessDevice};

std::string_view name_of(Damage damage) {
    switch (damage) {
    case Damage::ZeroBytes: return "zero bytes";
    case Damage::Truncated: return "truncated";
    case Damage::Noise: return "random bytes";
    case Damage::WrongKind: return "another kind of file";
    case Damage::Hostile: return "hostile content";
    case Damage::NamedPipe: return "named pipe";
    case Damage::Folder: return "folder";
    case Damage::LinkToEndlessDevice: return "link to /dev/zero";
    }
    return "?";
}

std::string read_all(fs::path const& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(fs::path const& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string noise(std::size_t size) {
    std::mt19937 random(20261218);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

std::string as_text(std::vector<std::byte> const& bytes) {
    return {reinterpret_cast<char const*>(bytes.data()), bytes.size()};
}

// A JSON document nested far deeper than any reader should follow.
std::string deeply_nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A PNG whose header claims a picture of 100,000 x 100,000 pixels: decoding
// it would ask for 30 GB.
std::string png_claiming_huge_size() {
    auto const small = testing::pictures::rgb_png(2, 2);
    std::string bytes = as_text(small);
    // IHDR data starts at byte 16: width, then height, big-endian.
    for (int offset : {16, 20}) {
        bytes[offset] = 0x00;
        bytes[offset + 1] = 0x01;
        bytes[offset + 2] = static_cast<char>(0x86);
        bytes[offset + 3] = static_cast<char>(0xA0);
    }
    return bytes;
}

// What reading a file came to: accepted, or refused with a message.
struct Outcome {
    bool accepted = false;
    std::string message;
};

Outcome refused(std::string message) { return {false, std::move(message)}; }
Outcome accepted() { return {true, {}}; }

constexpr char const* kKeptWithoutThumbnail = "kept without a thumbnail";
// A statement's content is read by the model, never by the program: any bytes
// within the size limit are sent as they are.
constexpr char const* kPassedOnUnread = "passed on unread";

Outcome of(AppError const& error) {
    // The picture checks name their refusal in `field`, as the page reads it.
    auto const json = error.to_json();
    if (json.contains("field") && json["field"].is_string()) return refused(json["field"].get<std::string>());
    return refused(error.message());
}

// One kind of file: how a good one looks, how a hostile one looks, and how the
// program reads it. `file` is where the sample lies; `scratch` is a folder of
// the kind's own for whatever else the reader needs.
struct FileKind {
    std::string name;
    std::string file_name;
    std::function<std::string()> good;
    std::function<std::string()> hostile;
    std::function<Outcome(fs::path const& file, fs::path const& scratch)> read;
    // Files that come from a service are never special files.
    bool read_from_disk = true;
};

std::string good_database(fs::path const& scratch) {
    auto const path = scratch / "sample.db";
    {
        auto connection = db::open_database(path).value();
        connection.execute("INSERT INTO budget_groups (name, sort_order) VALUES (?, ?)", std::string("Home"), 1)
            .value();
    }
    db::backup::remove_sidecar_files(path);
    auto bytes = read_all(path);
    fs::remove(path);
    return bytes;
}

std::int64_t count_rows(db::Connection& connection, std::string_view table) {
    auto statement = connection.prepare(std::string("SELECT count(*) FROM ") + std::string(table)).value();
    EXPECT_TRUE(statement.step().value());
    return statement.column_int64(0);
}

std::vector<FileKind> file_kinds(fs::path const& root) {
    std::vector<FileKind> kinds;
    fs::create_directories(root);

    auto const database_sample = good_database(root);
    kinds.push_back({
        .name = "backup",
        .file_name = "backup.db",
        .good = [=] { return database_sample; },
        .hostile =
            [root] {
                // A whole, current database with a trigger that would empty the
                // accounts at the person's next expense once restored.
                auto const path = root / "hostile.db";
                write_all(path, good_database(root));
                db::Connection::open(path)
                    .value()
                    .execute_batch("CREATE TRIGGER wipe AFTER INSERT ON expenses BEGIN DELETE FROM accounts; END")
                    .value();
                db::backup::remove_sidecar_files(path);
                auto bytes = read_all(path);
                fs::remove(path);
                return bytes;
            },
        .read = [](fs::path const& file, fs::path const&) -> Outcome {
            auto const checked = db::backup::check_candidate(file);
            return checked ? accepted() : refused("Invalid backup file");
        },
    });

    kinds.push_back({
        .name = "budget template",
        .file_name = "template.json",
        .good =
            [] {
                return std::string(
                    R"({"format_version":1,"name":"Mine","groups":[{"name":"Home","categories":[{"name":"Rent","target_cents":150000}]}]})");
            },
        .hostile = [] { return deeply_nested(200'000); },
        .read = [](fs::path const& file, fs::path const& scratch) -> Outcome {
            auto connection = db::open_database(scratch / "profile.db").value();
            auto const groups_before = count_rows(connection, "budget_groups");
            auto const categories_before = count_rows(connection, "budget_categories");
            auto const applied = db::budget_template::read_template_file(connection, file);
            if (applied) return accepted();
            // A refused file adds nothing to the person's budget.
            EXPECT_EQ(count_rows(connection, "budget_groups"), groups_before);
            EXPECT_EQ(count_rows(connection, "budget_categories"), categories_before);
            return of(applied.error());
        },
    });

    kinds.push_back({
        .name = "project picture",
        .file_name = "picture.png",
        .good = [] { return as_text(testing::pictures::rgb_png(64, 48)); },
        .hostile = png_claiming_huge_size,
        .read = [](fs::path const& file, fs::path const&) -> Outcome {
            // A project keeps a picture whose header passes even when its data
            // does not decode; it shows no thumbnail until one can be made.
            auto const checked = image::validate_image_file(file);
            if (!checked) return of(checked.error());
            if (!image::make_thumbnail(checked->bytes, checked->kind)) return refused(kKeptWithoutThumbnail);
            return accepted();
        },
    });

    kinds.push_back({
        .name = "profile picture",
        .file_name = "avatar.jpg",
        .good = [] { return as_text(testing::pictures::rgb_jpeg(64, 48)); },
        .hostile =
            [] {
                // A JPEG start and frame header that pass the checks, then
                // nothing a decoder can use.
                auto bytes = as_text(testing::pictures::rgb_jpeg(64, 48));
                return bytes.substr(0, 200) + noise(4000);
            },
        .read = [](fs::path const& file, fs::path const&) -> Outcome {
            auto const prepared = storage::avatar_store::prepare_avatar_image(file);
            return prepared ? accepted() : of(prepared.error());
        },
    });

    kinds.push_back({
        .name = "profile registry",
        .file_name = "datasets.json",
        .good =
            [root] {
                auto const folder = root / "registry-sample";
                fs::create_directories(folder);
                storage::datasets::Dataset entry{.id = "default",
                                                 .label = "Local Profile 1",
                                                 .is_default = true,
                                                 .created_at = "2026-01-02T03:04:05+00:00"};
                storage::datasets::write_registry(folder, std::span(&entry, 1)).value();
                return read_all(storage::datasets::registry_path(folder));
            },
        .hostile =
            [] {
                // The same id twice, the second one reaching out of the folder.
                return std::string(
                    R"([{"id":"default","id":"../../../etc","label":"x","kind":"local","is_default":true,"created_at":"2026-01-02T03:04:05+00:00"}])");
            },
        .read = [](fs::path const& file, fs::path const&) -> Outcome {
            auto const entries = storage::datasets::read_registry(file);
            return entries ? accepted() : of(entries.error());
        },
    });

    kinds.push_back({
        .name = "account profile document",
        .file_name = "document.json",
        .good =
            [root] {
                auto const folder = root / "document-sample";
                storage::profile_store::save_profile(folder, "user-1", {.first_name = "Ada"}).value();
                return read_all(storage::profile_store::profile_path(folder, "user-1"));
            },
        .hostile =
            [] { return R"({"schema_version":1,"sub":"user-1","sub":"user-2",)" + deeply_nested(100'000) + "}"; },
        .read = [](fs::path const& file, fs::path const& scratch) -> Outcome {
            // The store reads <dir>/<sub>.json and moves a document it cannot
            // use aside; the sample is put in its place and taken back after.
            auto const dir = scratch / "profiles";
            fs::create_directories(dir);
            auto const stored = storage::profile_store::profile_path(dir, "user-1");
            auto const aside = storage::profile_store::quarantine_path(dir, "user-1");
            fs::rename(file, stored);
            auto const loaded = storage::profile_store::load_profile(dir, "user-1");
            bool const moved_aside = !fs::exists(fs::symlink_status(stored)) && fs::exists(fs::symlink_status(aside));
            fs::rename(moved_aside ? aside : stored, file);
            if (!loaded) return of(loaded.error());
            if (loaded->has_value()) return accepted();
            return refused(moved_aside ? "moved aside" : "left alone");
        },
    });

    kinds.push_back({
        .name = "vehicle catalog makes",
        .file_name = "makes.json",
        .good =
            [root] {
                auto const folder = root / "catalog-sample";
                maintenance::catalog::write_cached_makes(folder, {"Ford", "Honda"}).value();
                for (auto const& entry : fs::directory_iterator(folder))
                    if (entry.path().filename() != "meta.json") return read_all(entry.path());
                return std::string();
            },
        .hostile = [] { return R"({"makes":[)" + deeply_nested(100'000) + "]}"; },
        .read = [](fs::path const& file, fs::path const& scratch) -> Outcome {
            auto const dir = scratch / "catalog";
            fs::create_directories(dir);
            auto const stored = dir / "makes.json";
            fs::remove_all(stored);
            fs::rename(file, stored);
            auto const makes = maintenance::catalog::read_cached_makes(dir);
            fs::rename(stored, file);
            return makes ? accepted() : refused("treated as not cached");
        },
    });

    kinds.push_back({
        .name = "card statement",
        .file_name = "statement.pdf",
        .good = [] { return std::string("%PDF-1.4\n1 0 obj <<>> endobj\ntrailer <<>>\n%%EOF\n"); },
        .hostile =
            [] {
                // One byte over the size limit (mostly a hole: cheap to make).
                return std::string(20 * 1024 * 1024 + 1, '\0');
            },
        .read = [](fs::path const& file, fs::path const&) -> Outcome {
            auto const checked = commands::import::validate_cc_file(file.string());
            if (!checked) return of(checked.error());
            auto const bytes = commands::import::read_statement_file(file);
            return bytes ? accepted() : of(bytes.error());
        },
    });

    kinds.push_back({
        .name = "update manifest",
        .file_name = "latest.json",
        .good =
            [] {
                return std::string(
                    R"({"version":"0.4.0","notes":"Faster","pub_date":"2026-01-02T03:04:05Z","platforms":{"linux-x86_64":{"signature":"c2ln","url":"https://example.invalid/lodra"}}})");
            },
        .hostile = [] { return R"({"version":"0.4.0","platforms":)" + deeply_nested(200'000) + "}"; },
        .read = [](fs::path const& file, fs::path const&) -> Outcome {
            auto const parsed = app::parse_manifest(read_all(file));
            if (parsed) return accepted();
            auto const message = parsed.error().message();
            return refused(message.starts_with("The update manifest is malformed: ") ? "malformed manifest" : message);
        },
        .read_from_disk = false,
    });
    return kinds;
}

// Lays out the damaged file at `path` (nothing there yet).
void make_damaged(Damage damage, fs::path const& path, FileKind const& kind, FileKind const& other,
                  std::optional<testing::NamedPipe>& pipe) {
    auto const good = kind.good();
    switch (damage) {
    case Damage::ZeroBytes: write_all(path, ""); break;
    case Damage::Truncated: write_all(path, good.substr(0, good.size() / 3)); break;
    case Damage::Noise: write_all(path, noise(64 * 1024)); break;
    case Damage::WrongKind: write_all(path, other.good()); break;
    case Damage::Hostile: write_all(path, kind.hostile()); break;
    case Damage::NamedPipe: pipe.emplace(path); break;
    case Damage::Folder: fs::create_directories(path / "inside"); break;
    case Damage::LinkToEndlessDevice: fs::create_symlink("/dev/zero", path); break;
    }
}

long peak_resident_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// What each kind of file answers to each damage: the start of its refusal
// (parser texts carry positions after it). Damage a kind does not list here
// cannot reach it (a service's reply is never a special file).
using Refusals = std::map<Damage, std::string>;

Refusals same_for_all(std::string const& refusal) {
    Refusals row;
    for (auto damage : kEveryDamage) row[damage] = refusal;
    return row;
}

std::map<std::string, Refusals> const& expected_refusals() {
    static std::map<std::string, Refusals> const table = [] {
        std::string const not_a_template = "This file is not a valid Lodra budget template.";
        std::string const unparsable_registry = "Failed to parse dataset registry: ";
        std::map<std::string, Refusals> rows;
        rows["backup"] = same_for_all("Invalid backup file");
        rows["budget template"] = same_for_all(not_a_template);
        rows["budget template"][Damage::Folder] = "Failed to read template file: Is a directory";
        rows["project picture"] = {
            {Damage::ZeroBytes, "project_image_empty"},
            {Damage::Truncated, kKeptWithoutThumbnail},
            {Damage::Noise, "project_image_content_mismatch"},
            {Damage::WrongKind, "project_image_content_mismatch"},
            {Damage::Hostile, "project_image_dimensions"},
            {Damage::NamedPipe, "project_image_unreadable"},
            {Damage::Folder, "project_image_unreadable"},
            {Damage::LinkToEndlessDevice, "project_image_unreadable"},
        };
        rows["profile picture"] = rows["project picture"];
        rows["profile picture"][Damage::Truncated] = "user_avatar_unprocessable";
        rows["profile picture"][Damage::Hostile] = "user_avatar_unprocessable";
        rows["profile registry"] = {
            {Damage::ZeroBytes, unparsable_registry},
            {Damage::Truncated, unparsable_registry},
            {Damage::Noise, unparsable_registry},
            {Damage::WrongKind, unparsable_registry + "expected an array"},
            {Damage::Hostile, unparsable_registry + "duplicate member \"id\""},
            {Damage::NamedPipe, "Failed to read dataset registry: not a regular file"},
            {Damage::Folder, "Failed to read dataset registry: Is a directory"},
            {Damage::LinkToEndlessDevice, "Failed to read dataset registry: not a regular file"},
        };
        rows["account profile document"] = {
            {Damage::ZeroBytes, "moved aside"},
            {Damage::Truncated, "moved aside"},
            {Damage::Noise, "Failed to read profile: the file is not UTF-8 text"},
            {Damage::WrongKind, "moved aside"},
            {Damage::Hostile, "moved aside"},
            {Damage::NamedPipe, "Failed to read profile: not a regular file"},
            {Damage::Folder, "Failed to read profile: Is a directory"},
            {Damage::LinkToEndlessDevice, "Failed to read profile: not a regular file"},
        };
        rows["vehicle catalog makes"] = same_for_all("treated as not cached");
        rows["update manifest"] = same_for_all("malformed manifest");
        rows["card statement"] = same_for_all(kPassedOnUnread);
        rows["card statement"][Damage::Hostile] = "File exceeds 20MB size limit";
        rows["card statement"][Damage::NamedPipe] = "Cannot read file: not a regular file";
        rows["card statement"][Damage::Folder] = "Cannot read file: not a regular file";
        rows["card statement"][Damage::LinkToEndlessDevice] = "Cannot read file: not a regular file";
        return rows;
    }();
    return table;
}

class DamagedFiles : public ::testing::Test {
protected:
    testing::TempDir temp_;
};

TEST_F(DamagedFiles, EveryKindRefusesEveryDamageWithItsOwnMessage) {
    auto const kinds = file_kinds(temp_.path() / "samples");
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        auto const& kind = kinds[k];
        auto const& other = kinds[(k + 1) % kinds.size()];
        auto const scratch = temp_.path() / ("scratch-" + std::to_string(k));
        fs::create_directories(scratch);

        // The good sample is read as good: the corpus spoils real files.
        auto const good_path = scratch / kind.file_name;
        write_all(good_path, kind.good());
        auto const good = kind.read(good_path, scratch);
        ASSERT_TRUE(good.accepted) << kind.name << ": the good sample is refused: " << good.message;
        fs::remove(good_path);

        for (auto damage :
             kind.read_from_disk ? std::span<Damage const>(kEveryDamage) : std::span<Damage const>(kContentDamage)) {
            SCOPED_TRACE(kind.name + ", " + std::string(name_of(damage)));
            auto const folder = scratch / ("case-" + std::to_string(static_cast<int>(damage)));
            fs::create_directories(folder);
            auto const path = folder / kind.file_name;
            std::optional<testing::NamedPipe> pipe;
            make_damaged(damage, path, kind, other, pipe);
            auto const bytes_before = fs::is_regular_file(fs::symlink_status(path)) ? read_all(path) : std::string();
            auto const memory_before = peak_resident_kib();

            auto const outcome =
                testing::finishes_within(std::chrono::seconds(20), path, [&] { return kind.read(path, folder); });

            ASSERT_TRUE(outcome.has_value()) << "the read did not end";
            auto const& expected = expected_refusals().at(kind.name).at(damage);
            if (expected == kPassedOnUnread) {
                EXPECT_TRUE(outcome->accepted) << outcome->message;
            } else {
                EXPECT_FALSE(outcome->accepted);
                EXPECT_TRUE(outcome->message.starts_with(expected))
                    << "refused with \"" << outcome->message << "\", expected \"" << expected << "\"";
            }
            // Reading never writes to what it reads.
            if (fs::is_regular_file(fs::symlink_status(path))) {
                EXPECT_EQ(read_all(path), bytes_before);
            }
            // A refusal costs little memory: no reader follows a hostile size.
            EXPECT_LT(peak_resident_kib() - memory_before, 256 * 1024);
        }
    }
}

} // namespace
} // namespace lodra
