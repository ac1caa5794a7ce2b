// The command fuzzer: the real start-up on a scratch data folder, then
// generated and mutated calls of every command of the manifest through
// commands::dispatch, 1 to 8 in flight at a time. Every reply must be JSON: a
// value, a refusal string or an error object. A crash or a sanitizer report
// ends the process; a watchdog ends it when no call is answered for a while.
//
// Settings (environment):
//   LODRA_FUZZ_INPUTS         calls to make (default 2000; CI's sanitizer run
//                             makes 20000, the long run a million)
//   LODRA_FUZZ_SEED           the run's seed (default: a fixed one, so CI is
//                             repeatable); every input is derived from the seed
//                             and its index, so a failing run is replayed with
//                             the seed it prints
//   LODRA_FUZZ_STALL_SECONDS  how long without any answer counts as a hang
//                             (default 60)
//
// A fifth of the calls take the page's way in instead (bridge::route_page_call:
// the command gate, then a command or one of the shell's plug-ins), with the
// desktop replaced by a recorder: links handed to the opener are recorded,
// never opened, and exit or restart requests only counted.
//
// Addresses: this program links closed_port_service_urls.cpp, so every
// outside service is a refused loopback port.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/console_host.hpp"
#include "app/startup.hpp"
#include "bridge/command_gate.hpp"
#include "bridge/page_calls.hpp"
#include "bridge/plugin_table.hpp"
#include "bridge/plugins/plugins.hpp"
#include "commands/manifest.hpp"
#include "commands/registry.hpp"
#include "core/json.hpp"
#include "core/logging.hpp"
#include "platform/dialogs.hpp"
#include "support/temp_dir.hpp"

namespace lodra::fuzz {
namespace {

namespace fs = std::filesystem;
using Rng = std::mt19937_64;

// ------------------------------------------------------------------ settings

std::uint64_t environment_number(char const* name, std::uint64_t fallback) {
    // An unset or empty variable gives the fallback. Anything else goes through strtoull, which
    // stops at the first character that is not a digit, so "20k" reads as 20 and "abc" as 0
    // without a complaint.
    char const* const text = std::getenv(name);
    if (!text || !*text) return fallback;
    return std::strtoull(text, nullptr, 10);
}

// The member initializers read the environment each time a Settings is built. The test builds one
// and hands a copy to the Fuzzer, so the figures it prints and the figures the run uses are the
// same.
struct Settings {
    std::uint64_t seed = environment_number("LODRA_FUZZ_SEED", 20261218);
    std::uint64_t inputs = environment_number("LODRA_FUZZ_INPUTS", 2000);
    std::chrono::seconds stall{environment_number("LODRA_FUZZ_STALL_SECONDS", 60)};
};

// The generator of input `index`: the same seed and index give the same
// input whatever the threads did before.
Rng input_rng(std::uint64_t seed, std::uint64_t index) {
    // seed_seq keeps only the low 32 bits of each number it is given, so both halves of the 64-bit
    // values are passed separately. Without the shifted halves, index 0 and index 4294967296 would
    // produce the same generator.
    std::seed_seq sequence{seed, seed >> 32, index, index >> 32};
    return Rng(sequence);
}

// Draws from 0 to bound - 1. The bound must be at least 1: with 0 the subtraction wraps round to
// the largest size_t and the result would index far outside any container. Callers test for
// emptiness first or pass a fixed count.
std::size_t below(Rng& rng, std::size_t bound) { return std::uniform_int_distribution<std::size_t>(0, bound - 1)(rng); }
bool chance(Rng& rng, double probability) { return std::bernoulli_distribution(probability)(rng); }

// The list must not be empty, because its size becomes the bound of below. The result refers into
// the list, so it lasts only as long as the list is left unchanged.
template <typename T>
T const& pick(Rng& rng, std::vector<T> const& values) {
    return values[below(rng, values.size())];
}

// ------------------------------------------------------------- files on disk

// What the file dialogs and path arguments answer with: real files, damaged
// ones and special ones, all inside the run's scratch folder.
class FileCorpus {
public:
    explicit FileCorpus(fs::path folder) : folder_(std::move(folder)) {
        fs::create_directories(folder_ / "saved");
        write("zero-bytes.db", "");
        write("text.db", "not a database at all\n");
        // The lengths are spelled out because a plain literal would end at its first zero byte.
        // Here 16 bytes of signature and 84 zeros make exactly the 100 bytes of an SQLite file
        // header, with no page content behind it.
        write("sqlite-header-only.db", std::string("SQLite format 3\0", 16) + std::string(84, '\0'));
        write("random.db", random_bytes(4096));
        write("truncated.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
        write("random.jpg", "\xff\xd8\xff\xe0" + random_bytes(2048));
        fs::create_directories(folder_ / "a-folder.db");
        ::mkfifo((folder_ / "named-pipe.db").c_str(), 0600);
        fs::create_symlink(folder_ / "text.db", folder_ / "link-to-text.db");
        fs::create_symlink(folder_ / "nowhere.db", folder_ / "dangling-link.db");
        // The two links point at each other, so resolving either one fails with a "too many
        // levels" error, which is a different failure from the dangling link above.
        fs::create_symlink(folder_ / "loop-b.db", folder_ / "loop-a.db");
        fs::create_symlink(folder_ / "loop-a.db", folder_ / "loop-b.db");
        // The list is taken once, while the folder holds just the files made above. Damaged copies
        // written here later therefore do not join it, and the saved folder is left out because
        // its files are offered through saved_ instead.
        for (auto const& entry : fs::directory_iterator(folder_))
            if (entry.path().filename() != "saved") to_open_.push_back(entry.path());
        // These three are not in the folder listing: a name that does not exist, a directory
        // outside the scratch folder, and a path that depends on the working directory.
        to_open_.push_back(folder_ / "missing.db");
        to_open_.push_back("/");
        to_open_.push_back("relative/path.db");
    }

    // Real backups: files earlier export calls wrote, and damaged copies of them.
    void remember_saved(fs::path const& path) {
        std::lock_guard lock(mutex_);
        // At 32 entries the list stops growing. The same path may be in it several times, since
        // to_save has only eight names to give out, and a name drawn more often is then also
        // reopened more often.
        if (saved_.size() < 32) saved_.push_back(path);
    }

    // Once something has been saved, 40 percent of the answers concern a saved file, split evenly
    // between the file itself and a damaged copy, so about 20 percent each. The rest come from the
    // fixed list. While saved_ is empty the first test fails before it draws, so no random number
    // is spent on it.
    fs::path to_open(Rng& rng) {
        std::lock_guard lock(mutex_);
        if (!saved_.empty() && chance(rng, 0.4)) {
            auto const& real = pick(rng, saved_);
            if (chance(rng, 0.5)) return real;
            return damaged_copy(real, rng);
        }
        return pick(rng, to_open_);
    }

    // Seven answers in ten are one of backup-0.db to backup-7.db, few enough that later exports
    // run into files that already exist. The others are places that are awkward to write to, such
    // as a folder, a pipe or a link loop. The first branch needs no lock, as folder_ does not
    // change after construction.
    fs::path to_save(Rng& rng) {
        if (chance(rng, 0.7)) return folder_ / "saved" / ("backup-" + std::to_string(below(rng, 8)) + ".db");
        std::lock_guard lock(mutex_);
        return pick(rng, to_open_);
    }

    std::string any_path_text(Rng& rng) { return to_open(rng).string(); }

private:
    void write(std::string const& name, std::string const& bytes) {
        std::ofstream(folder_ / name, std::ios::binary) << bytes;
    }

    std::string random_bytes(std::size_t size) {
        // The generator is seeded with the size alone, so a given size yields the same bytes in
        // each run and the corpus does not depend on the run's seed.
        Rng rng(size);
        std::string bytes(size, '\0');
        for (auto& byte : bytes) byte = static_cast<char>(rng());
        return bytes;
    }

    // A copy cut short, or with a run of bytes overwritten (mutex_ held).
    fs::path damaged_copy(fs::path const& real, Rng& rng) {
        std::ifstream in(real, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A path is remembered when the dialog hands it out, which is before an export has written
        // to it. A file that is missing or still empty therefore reads as no bytes, and the path
        // is returned as it is; going on would call below with a bound of 0.
        if (bytes.empty()) return real;
        if (chance(rng, 0.5)) {
            // The new length is between 0 and one less than the old, so the copy is at least one
            // byte shorter and may be empty.
            bytes.resize(below(rng, bytes.size()));
        } else {
            auto const start = below(rng, bytes.size());
            // The run is at most 64 bytes and stops at the end of the file: in a file of 100 bytes
            // with start 80, bytes 80 to 99 are replaced and the length stays 100.
            for (std::size_t i = start; i < std::min(bytes.size(), start + 64); ++i)
                bytes[i] = static_cast<char>(rng());
        }
        // The counter wraps at 16, so a long run reuses damaged-0.db to damaged-15.db instead of
        // filling the disk with copies. The counter is not atomic and relies on mutex_, which
        // to_open holds during the call.
        auto const path = folder_ / ("damaged-" + std::to_string(damaged_++ % 16) + ".db");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return path;
    }

    fs::path folder_;
    std::mutex mutex_;
    std::vector<fs::path> to_open_;
    std::vector<fs::path> saved_;
    unsigned damaged_ = 0;
};

// The file dialogs: each answer is drawn from the corpus, or "cancelled".
class CorpusDialogs final : public platform::DialogService {
public:
    CorpusDialogs(FileCorpus& corpus, std::uint64_t seed) : corpus_(corpus), rng_(seed) {}

    std::optional<fs::path> pick_file_to_open(std::vector<platform::FileFilter> const&) override {
        std::lock_guard lock(mutex_);
        if (chance(rng_, 0.1)) return std::nullopt;
        return corpus_.to_open(rng_);
    }

    std::optional<fs::path> pick_file_to_save(std::vector<platform::FileFilter> const&, std::string const&) override {
        std::lock_guard lock(mutex_);
        if (chance(rng_, 0.1)) return std::nullopt;
        auto chosen = corpus_.to_save(rng_);
        // Only paths inside the saved folder are remembered as backups. The other answers of
        // to_save come from the fixed list, and treating a pipe or the root folder as a saved file
        // would make damaged_copy try to read it.
        if (chosen.parent_path().filename() == "saved") corpus_.remember_saved(chosen);
        return chosen;
    }

private:
    FileCorpus& corpus_;
    std::mutex mutex_;
    Rng rng_;
};

// ------------------------------------------------------- ids seen in replies

// Ids from earlier replies, so that later calls name rows that exist.
class SeenIds {
public:
    void collect(Json const& value) {
        std::lock_guard lock(mutex_);
        walk(value, "");
    }

    std::optional<std::int64_t> number(Rng& rng) {
        std::lock_guard lock(mutex_);
        if (numbers_.empty()) return std::nullopt;
        return numbers_[below(rng, numbers_.size())];
    }

    std::optional<std::string> text(Rng& rng) {
        std::lock_guard lock(mutex_);
        if (texts_.empty()) return std::nullopt;
        return texts_[below(rng, texts_.size())];
    }

private:
    // Matches "id" and names such as "category_id"; a plural like "ids" does not count.
    static bool names_an_id(std::string_view key) { return key == "id" || key.ends_with("_id"); }

    void keep(std::vector<std::int64_t>& into, std::int64_t value) {
        if (into.size() < 256)
            into.push_back(value);
        else
            into[static_cast<std::size_t>(value) % into.size()] = value;
    }

    void walk(Json const& value, std::string_view key, int depth = 0) {
        // Values at depth 8 are still read and anything deeper is ignored, which bounds the
        // recursion on replies that echo a deeply nested input.
        if (depth > 8) return;
        if (value.is_object()) {
            for (auto const& [member, inner] : value.items()) walk(inner, member, depth + 1);
        } else if (value.is_array()) {
            // Elements keep the key of the array that holds them, so {"account_id": [3, 4]} yields
            // both 3 and 4. A bare number as the whole reply has an empty key and is not taken.
            for (auto const& inner : value) walk(inner, key, depth + 1);
        } else if (names_an_id(key) && value.is_number_integer()) {
            keep(numbers_, value.get<std::int64_t>());
        } else if (names_an_id(key) && value.is_string() && texts_.size() < 256) {
            texts_.push_back(value.get<std::string>());
        }
    }

    std::mutex mutex_;
    std::vector<std::int64_t> numbers_;
    // The list starts with one entry, so text() has an answer even before the first reply has been
    // collected. Unlike the numbers, texts stop being added at 256 and none is replaced.
    std::vector<std::string> texts_{"default"};
};

// ------------------------------------------------------------- input values

std::string invalid_utf8(Rng& rng) {
    static std::vector<std::string> const samples = {"\xff",         "\xfe\xff",         "\xc3",    "\xc0\xaf",
                                                     "\xed\xa0\x80", "\xf4\x90\x80\x80", "caf\xe9", "\xe2\x82"};
    // The plain words on both sides put the bad bytes in the middle of the text, so an unfinished
    // sequence is followed by a space and not by the end of the string.
    return "name " + pick(rng, samples) + " end";
}

std::string text_value(Rng& rng, std::string_view key, FileCorpus& files, SeenIds& ids) {
    static std::vector<std::string> const samples = {"",
                                                     " ",
                                                     "a",
                                                     "Groceries",
                                                     "Épargne ✓ 💶",
                                                     "\u202eevil",
                                                     "default",
                                                     "FR",
                                                     "US",
                                                     "FR-75",
                                                     "zz",
                                                     "2026-12-17",
                                                     "2026-02-30",
                                                     "0000-00-00",
                                                     "9999-12-31",
                                                     "2026-12-17T10:00:00Z",
                                                     "-1",
                                                     "1e309",
                                                     "NaN",
                                                     "../../etc/passwd",
                                                     "'; DROP TABLE expenses; --",
                                                     "%s%n%x",
                                                     "{\"a\":1}",
                                                     "null",
                                                     std::string("a\0b", 3),
                                                     "line\nbreak",
                                                     "EUR",
                                                     "monthly",
                                                     "weekly",
                                                     "yearly",
                                                     "expense",
                                                     "income",
                                                     "checking",
                                                     "savings"};
    switch (below(rng, 10)) {
    // One time in three this is a megabyte (1 << 20 bytes), otherwise 4096 bytes, so size limits
    // are tried from well apart.
    case 0: return std::string(below(rng, 3) == 0 ? 1 << 20 : 4096, 'x');
    case 1: {
        std::string repeated;
        // Each round adds 2 characters in 5 bytes of UTF-8, giving 4000 characters in 10000 bytes.
        // Code that mixes up the two counts, or cuts at a fixed byte, shows itself on such text.
        for (int i = 0; i < 2000; ++i) repeated += "€ü";
        return repeated;
    }
    case 2: return invalid_utf8(rng);
    case 3:
        // A key that mentions a path or a file gets a corpus path whenever this case is drawn. For
        // other keys one in five does, which is 2 percent of all their values; the remainder falls
        // through to an id seen earlier.
        if (key.find("path") != std::string_view::npos || key.find("file") != std::string_view::npos ||
            chance(rng, 0.2))
            return files.any_path_text(rng);
        [[fallthrough]];
    case 4:
        if (auto seen = ids.text(rng)) return *seen;
        [[fallthrough]];
    default: return pick(rng, samples);
    }
}

// Half of the draws are the edges of the integer types and 2 to the power 53, beyond which a
// double no longer holds every whole number. The maximum of uint64 does not fit into i64 at all.
// The seen ids let later calls reach existing rows; while there are none, those cases fall through
// to an ordinary number from -1000 to 998999.
Json integer_value(Rng& rng, SeenIds& ids) {
    switch (below(rng, 12)) {
    case 0: return std::numeric_limits<std::int64_t>::max();
    case 1: return std::numeric_limits<std::int64_t>::min();
    case 2: return std::numeric_limits<std::int32_t>::max();
    case 3: return std::numeric_limits<std::int32_t>::min();
    case 4: return std::numeric_limits<std::uint32_t>::max();
    case 5: return std::numeric_limits<std::uint64_t>::max();
    case 6: return std::int64_t{1} << 53;
    case 7: return -1;
    case 8: return 0;
    case 9:
    case 10:
        if (auto seen = ids.number(rng)) return *seen;
        [[fallthrough]];
    default: return static_cast<std::int64_t>(below(rng, 1'000'000)) - 1000;
    }
}

// The payload is handed over in memory and not as text, so a receiver can meet NaN and the
// infinities as real doubles, which JSON text cannot express. When describe prints such a value it
// appears as null.
Json odd_number(Rng& rng) {
    switch (below(rng, 7)) {
    case 0: return std::numeric_limits<double>::quiet_NaN();
    case 1: return std::numeric_limits<double>::infinity();
    case 2: return -std::numeric_limits<double>::infinity();
    case 3: return -0.0;
    case 4: return 1.5;
    case 5: return 1e308;
    default: return -std::numeric_limits<double>::max();
    }
}

// Arrays nested `depth` deep around one value.
Json nested(std::size_t depth, Json inner) {
    // Each round wraps the result so far, so depth 3 around 7 gives [[[7]]]. The loop builds the
    // value without recursion; whatever reads it has to cope with the depth.
    for (std::size_t i = 0; i < depth; ++i) inner = Json::array({std::move(inner)});
    return inner;
}

Json random_json(Rng& rng, FileCorpus& files, SeenIds& ids, int depth = 0);

// Field names records of the command areas use; generated objects draw from
// them so that record decoding gets past its first member now and then.
std::vector<std::string> const& record_keys() {
    static std::vector<std::string> const keys = {"id",
                                                  "name",
                                                  "label",
                                                  "amount_cents",
                                                  "date",
                                                  "start_date",
                                                  "end_date",
                                                  "category",
                                                  "category_id",
                                                  "account_id",
                                                  "project_id",
                                                  "vehicle_id",
                                                  "template_id",
                                                  "note",
                                                  "notes",
                                                  "description",
                                                  "currency",
                                                  "frequency",
                                                  "kind",
                                                  "type",
                                                  "balance_cents",
                                                  "is_active",
                                                  "month",
                                                  "year",
                                                  "country_code",
                                                  "color",
                                                  "icon",
                                                  "mileage",
                                                  "interval_months",
                                                  "source",
                                                  "tags",
                                                  "limit",
                                                  "offset",
                                                  "query",
                                                  "sort"};
    return keys;
}

Json random_object(Rng& rng, FileCorpus& files, SeenIds& ids, int depth) {
    Json object = Json::object();
    auto const members = below(rng, 6);
    for (std::size_t i = 0; i < members; ++i) {
        // One key in five is any text the generator can make, including an empty, a very long or
        // an invalid one. A key drawn twice overwrites its first value, so the object may end up
        // with fewer members than were drawn.
        auto const key = chance(rng, 0.8) ? pick(rng, record_keys()) : text_value(rng, "", files, ids);
        object[key] = random_json(rng, files, ids, depth + 1);
    }
    return object;
}

Json random_json(Rng& rng, FileCorpus& files, SeenIds& ids, int depth) {
    // Below depth 4 the last three cases, which are the ones that build containers, are out of
    // reach. Every branch thus ends in a plain value, and the recursion stops however the numbers
    // fall.
    auto const choices = depth > 4 ? 6 : 9;
    switch (below(rng, choices)) {
    case 0: return nullptr;
    case 1: return chance(rng, 0.5);
    case 2: return integer_value(rng, ids);
    case 3: return odd_number(rng);
    case 4:
    case 5: return text_value(rng, "", files, ids);
    case 6: return random_object(rng, files, ids, depth);
    case 7: {
        Json array = Json::array();
        for (auto n = below(rng, 5); n > 0; --n) array.push_back(random_json(rng, files, ids, depth + 1));
        return array;
    }
    // Usually 1 to 40 levels, and one time in ten up to 1000, to try the depth handling of
    // whatever walks the value.
    default: return nested(1 + below(rng, chance(rng, 0.1) ? 1000 : 40), integer_value(rng, ids));
    }
}

// A value that fits `kind` most of the time, anything at all otherwise.
Json value_of_kind(Rng& rng, std::string_view kind, std::string_view key, FileCorpus& files, SeenIds& ids) {
    if (chance(rng, 0.1)) return random_json(rng, files, ids);
    if (kind.starts_with("Option<") && kind.ends_with(">")) {
        if (chance(rng, 0.3)) return nullptr;
        // The prefix is 7 characters and the closing bracket 1, hence size minus 8. For
        // "Option<Vec<i64>>", 16 characters long, this leaves the 8 of "Vec<i64>", and the next
        // call strips that to "i64" by the same method with 4 and 5. Every level goes through the
        // 10 percent test at the top again, so a misfit can sit at any depth.
        return value_of_kind(rng, kind.substr(7, kind.size() - 8), key, files, ids);
    }
    if (kind.starts_with("Vec<") && kind.ends_with(">")) {
        Json array = Json::array();
        // Mostly 0 to 4 elements, and one time in twenty 5000, which is long enough to meet limits
        // on how many values one request or statement may carry.
        auto const count = chance(rng, 0.05) ? 5000 : below(rng, 5);
        for (std::size_t i = 0; i < count; ++i)
            array.push_back(value_of_kind(rng, kind.substr(4, kind.size() - 5), key, files, ids));
        return array;
    }
    if (kind == "string") return text_value(rng, key, files, ids);
    if (kind == "bool") return chance(rng, 0.5);
    if (kind == "i64" || kind == "i32" || kind == "u32" || kind == "usize") return integer_value(rng, ids);
    if (kind == "json") return random_json(rng, files, ids);
    // A record or an enumeration: an object of likely members, the same as an
    // array of values, or a word.
    switch (below(rng, 3)) {
    case 0: return random_object(rng, files, ids, 1);
    case 1: {
        Json array = Json::array();
        for (auto n = below(rng, 6); n > 0; --n) array.push_back(random_json(rng, files, ids, 2));
        return array;
    }
    default: return text_value(rng, key, files, ids);
    }
}

// Parameters of these four kinds get no member in the generated payload. A kind added to the
// manifest that the page does not send must be listed here too, or value_of_kind will treat it as
// a record and send a made-up value for it.
bool is_payload_kind(std::string_view kind) {
    return kind != "DbState" && kind != "AiState" && kind != "AuthListenerState" && kind != "AppHandle";
}

// ------------------------------------------------------------- input calls

struct Call {
    std::uint64_t index = 0;
    std::string name;
    commands::Payload payload;
    bool via_page = false; // through the gate (bridge::route_page_call), not straight to dispatch
    // Read only when via_page is set. The default is the local page in the main window;
    // generate_call puts a remote origin here for a fifth of the plug-in calls, so the gate also
    // meets callers from outside.
    bridge::CallSite site{bridge::PageOrigin::Local, "lodra-app://localhost/", "main", "main"};
};

// The shell's plug-in rows the fuzzer calls. The updater's install rows are
// left out: they would replace this test program if a package ever verified.
std::vector<std::string> const& plugin_names() {
    static std::vector<std::string> const names = {"plugin:app|version",
                                                   "plugin:app|name",
                                                   "plugin:event|listen",
                                                   "plugin:event|unlisten",
                                                   "plugin:event|emit",
                                                   "plugin:event|emit_to",
                                                   "plugin:dialog|open",
                                                   "plugin:dialog|save",
                                                   "plugin:dialog|message",
                                                   "plugin:opener|open_url",
                                                   "plugin:process|restart",
                                                   "plugin:process|exit",
                                                   "plugin:deep-link|get_current",
                                                   "plugin:resources|close",
                                                   "plugin:window|inner_size",
                                                   "plugin:window|get_all_windows",
                                                   "plugin:updater|check",
                                                   "plugin:nobody|here",
                                                   "plugin:opener"};
    return names;
}

// Members the plug-ins read, with values that fit now and then.
Json plugin_payload(Rng& rng, FileCorpus& files, SeenIds& ids) {
    static std::vector<std::string> const keys = {"url",     "with",    "event",   "handler", "eventId",
                                                  "payload", "target",  "options", "message", "title",
                                                  "kind",    "buttons", "code",    "rid",     "label"};
    static std::vector<std::string> const urls = {"https://example.com/",
                                                  "http://127.0.0.1:9/",
                                                  "file:///etc/passwd",
                                                  "javascript:alert(1)",
                                                  "mailto:a@b.c",
                                                  "lodra://auth/callback",
                                                  ""};
    Json object = Json::object();
    for (auto n = below(rng, 5); n > 0; --n) {
        auto const& key = pick(rng, keys);
        // Seven in ten "url" members come from the list above, which mixes ordinary web links with
        // schemes an opener has to decide about. All other members are arbitrary JSON, so the
        // plug-ins also see wrong types.
        object[key] = key == "url" && chance(rng, 0.7) ? Json(pick(rng, urls)) : random_json(rng, files, ids, 2);
    }
    return object;
}

// Near misses of a real name: one character more, one fewer, another case, a leading space. A
// lookup that is looser than an exact match would let one of these through.
std::string mutated_name(Rng& rng, std::string name) {
    switch (below(rng, 4)) {
    case 0: return name + "_";
    case 1: return name.empty() ? name : name.substr(0, name.size() - 1);
    case 2: {
        std::string upper = name;
        // The character is taken as unsigned because toupper is undefined for negative values
        // other than EOF, which a plain char above 127 can be.
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
        return upper;
    }
    default: return " " + name;
    }
}

Call generate_call(std::uint64_t seed, std::uint64_t index, FileCorpus& files, SeenIds& ids) {
    // Every choice below is taken from this one generator in sequence. Adding, removing or
    // reordering a draw changes what a given seed produces, so a seed noted from an earlier run
    // then stands for other inputs.
    auto rng = input_rng(seed, index);
    if (chance(rng, 0.1)) {
        Call call{.index = index, .name = pick(rng, plugin_names()), .payload = plugin_payload(rng, files, ids)};
        call.via_page = true;
        if (chance(rng, 0.2)) call.site = {bridge::PageOrigin::Remote, "https://example.com/", "main", "main"};
        return call;
    }
    // Most calls go to commands that have a row; the others are answered
    // "not found" before any argument is read, which teaches little.
    auto const entries = commands::manifest::entries();
    auto const* entry = &entries[below(rng, entries.size())];
    // An entry without a row is redrawn nine times in ten. The one in ten that is kept still tries
    // the "not found" answer, and it also ends the loop should no entry have a row.
    while (!commands::command_registry().find(entry->name) && !chance(rng, 0.1))
        entry = &entries[below(rng, entries.size())];
    Call call{.index = index, .name = std::string(entry->name), .payload = {}};
    // Only the name changes. The payload below is still built from the entry that was drawn, so a
    // lookup that wrongly accepts the altered name would get fitting arguments.
    if (chance(rng, 0.02)) call.name = mutated_name(rng, call.name);
    // With the plug-in calls above, 0.1 + 0.9 x 0.1 = 19 percent of all calls go through the gate.
    call.via_page = chance(rng, 0.1);

    // The payload as the page would send it, then mutated.
    Json object = Json::object();
    for (auto const& param : entry->params)
        if (is_payload_kind(param.kind))
            object[std::string(param.key)] = value_of_kind(rng, param.kind, param.key, files, ids);

    // Five of the twelve cases damage the payload, so 7 in 12 calls keep the object as built.
    // Cases 0 and 2 do nothing to a command without payload parameters, since there is no member
    // to pick.
    switch (below(rng, 12)) {
    case 0: // a member missing
        if (!object.empty()) object.erase(std::next(object.begin(), static_cast<long>(below(rng, object.size()))));
        break;
    case 1: // members nobody asked for
        for (auto n = 1 + below(rng, 4); n > 0; --n)
            object[pick(rng, record_keys()) + "_extra"] = random_json(rng, files, ids);
        break;
    case 2: // one member of the wrong type
        if (!object.empty())
            *std::next(object.begin(), static_cast<long>(below(rng, object.size()))) = random_json(rng, files, ids);
        break;
    case 3: // not an object at all
        // This case and the next return early, because the payload they set would be overwritten
        // by the object at the end.
        call.payload = commands::Payload(chance(rng, 0.5) ? random_json(rng, files, ids) : Json::array());
        return call;
    case 4: { // raw bytes
        std::vector<std::byte> bytes(below(rng, 64));
        for (auto& byte : bytes) byte = std::byte(static_cast<unsigned char>(rng()));
        call.payload = commands::Payload::bytes(std::move(bytes));
        return call;
    }
    default: break; // well-formed
    }
    call.payload = commands::Payload(std::move(object));
    return call;
}

std::string describe(Call const& call) {
    std::string payload;
    if (call.payload.is_bytes()) {
        payload = "<" + std::to_string(std::get<std::vector<std::byte>>(call.payload.value).size()) + " bytes>";
    } else {
        // The replace handler matters here: payloads contain invalid UTF-8 by design, and the
        // default handler would throw on it. Escaping everything to ASCII also means that the cut
        // at 400 bytes cannot split a character, and that the line prints in any terminal.
        payload = call.payload.json().dump(-1, ' ', true, Json::error_handler_t::replace);
        if (payload.size() > 400) payload = payload.substr(0, 400) + "...";
    }
    return "input " + std::to_string(call.index) + ": " + (call.via_page ? "(page) " : "") + call.name + " " + payload;
}

// ------------------------------------------------------------ reply checks

// Empty when the reply is acceptable, else what is wrong with it.
std::string reply_fault(commands::ReplyStatus status, std::string const& text, Json* parsed) {
    try {
        *parsed = Json::parse(text);
    } catch (std::exception const& error) {
        return std::string("the reply is not JSON (") + error.what() + "): " + text.substr(0, 200);
    }
    // A resolved call may carry any JSON value. A rejection must be a string, or an object whose
    // "type" and "message" are both strings: {"type": "X"} alone is a fault, while further members
    // beside the two are accepted.
    if (status == commands::ReplyStatus::Resolved || parsed->is_string()) return {};
    if (parsed->is_object() && parsed->contains("type") && (*parsed)["type"].is_string() &&
        parsed->contains("message") && (*parsed)["message"].is_string())
        return {};
    return "a rejection that is neither a string nor an error object: " + text.substr(0, 200);
}

// ------------------------------------------------------------------ the run

// The desktop as the plug-ins see it: nothing is opened, shown or ended.
class RecordingDesktop final : public bridge::ShellServices {
public:
    std::vector<std::string> startup_links() override { return {"lodra://auth/callback?code=fuzz"}; }
    // Reports success without opening anything, so the plug-in carries on as it would after a real
    // hand-over.
    std::expected<void, std::string> open_with_default_handler(std::string const&) override {
        opened++;
        return {};
    }
    void request_restart() override { ends_asked++; }
    void request_exit(int) override { ends_asked++; }
    std::optional<OrderedJson> window_query(std::string_view command) override {
        if (command == "inner_size") return OrderedJson{{"width", 1280}, {"height", 800}};
        return std::nullopt;
    }
    bool show_message(bridge::MessageBoxRequest const&) override { return true; }
    std::string engine_version() override { return "0.0.0"; }
    void send_channel_message(std::uint64_t, OrderedJson) override {}

    // Atomic because several sender threads can reach the one desktop at the same time.
    std::atomic<std::uint64_t> opened{0};
    std::atomic<std::uint64_t> ends_asked{0};
};

struct Figures {
    std::atomic<std::uint64_t> answered{0};
    std::atomic<std::uint64_t> resolved{0};
    std::atomic<std::uint64_t> rejected{0};
    // Counts direct dispatches that found no handler. Calls through the page are answered by the
    // sink even for unknown names, so they count as resolved or rejected instead.
    std::atomic<std::uint64_t> not_found{0};
};

// Runs the calls in batches. Each batch is generated on the test's thread, sent from one thread
// per call and waited for in full before the next, and ids from its replies feed later batches. A
// second mutex belongs to the watchdog alone, so its long sleep does not hold up the counting of
// answers.
class Fuzzer {
public:
    Fuzzer(Settings settings, fs::path folder)
        : settings_(settings), files_(folder / "files"), host_(folder / "data", 4) {}

    ~Fuzzer() {
        {
            // Set under the watchdog's mutex, so the change cannot slip in between its test of
            // finished_ and its going to sleep; the wake-up would be lost and the join would take
            // up to a whole stall time.
            std::lock_guard lock(watchdog_mutex_);
            finished_ = true;
        }
        watchdog_wake_.notify_all();
        // The thread exists only if start() got to its end. After a failed setup there is nothing
        // to join, and joining would throw.
        if (watchdog_.joinable()) watchdog_.join();
        // Remaining tasks end while the members they may use still exist, and before logging is
        // taken away.
        host_.wait_for_tasks();
        log::uninstall();
    }

    void start() {
        auto const started = app::setup(host_);
        // ASSERT_TRUE only returns from this function, so the caller has to check for a fatal
        // failure itself, as the test does with ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(started) << started.error().text;
        host_.states().manage<platform::DialogService>(std::make_shared<CorpusDialogs>(files_, settings_.seed));
        // Work begun by the start-up finishes before the first call is sent and before the
        // watchdog starts counting.
        host_.wait_for_tasks();
        watchdog_ = std::thread([this] { watch(); });
    }

    void run() {
        // Batch sizes have a generator of their own, apart from the one each input gets, so how
        // calls are grouped does not shift the draws inside them.
        Rng batch_rng(settings_.seed);
        std::uint64_t index = 0;
        while (index < settings_.inputs && faults_count() == 0) {
            // One to eight calls, cut to what is left: with 2000 inputs and index 1997 at most 3,
            // so the total comes out exactly.
            auto const in_flight = std::min<std::uint64_t>(1 + below(batch_rng, 8), settings_.inputs - index);
            run_batch(index, in_flight);
            // True when the batch crosses a multiple of 10000: from 9998 with 5 calls the
            // quotients are 0 and 1, and a line is printed. Comparing quotients is needed because
            // batches seldom end exactly on the multiple.
            if ((index + in_flight) / 10'000 != index / 10'000) report_progress(index + in_flight);
            index += in_flight;
        }
        host_.wait_for_tasks();
    }

    std::vector<std::string> faults() {
        std::lock_guard lock(mutex_);
        return faults_;
    }
    Figures const& figures() const { return figures_; }
    std::uint64_t links_opened() const { return desktop_.opened.load(); }
    std::size_t commands_called() {
        std::lock_guard lock(mutex_);
        return names_.size();
    }

private:
    // A line now and then, so that a long run shows its figures before it ends.
    void report_progress(std::uint64_t inputs) {
        std::printf("command fuzzer: %llu inputs, %llu resolved, %llu rejected, %llu not found\n",
                    static_cast<unsigned long long>(inputs), static_cast<unsigned long long>(figures_.resolved.load()),
                    static_cast<unsigned long long>(figures_.rejected.load()),
                    static_cast<unsigned long long>(figures_.not_found.load()));
        std::fflush(stdout);
    }

    std::size_t faults_count() {
        std::lock_guard lock(mutex_);
        return faults_.size();
    }

    void fault(Call const& call, std::string what) {
        std::lock_guard lock(mutex_);
        faults_.push_back(describe(call) + "\n  " + what);
    }

    // Dispatches `count` calls from as many threads and waits for every answer.
    void run_batch(std::uint64_t first, std::uint64_t count) {
        std::vector<Call> calls;
        // The whole batch is made before any of it is sent, so its ids come from the replies of
        // earlier batches. It also means the vector no longer grows, and moves its elements, once
        // the senders hold references to them.
        for (std::uint64_t i = 0; i < count; ++i)
            calls.push_back(generate_call(settings_.seed, first + i, files_, ids_));
        {
            std::lock_guard lock(mutex_);
            pending_.clear();
            for (auto const& call : calls) {
                pending_.push_back(describe(call));
                names_.insert(call.name);
            }
            // Set before the first sender starts. A reply arriving earlier would count down from
            // 0, wrap round, and leave the wait below without an end.
            outstanding_ = count;
        }
        {
            // Leaving this block joins the senders, but a command may answer later from another
            // thread, so the wait on outstanding_ is still needed. It also keeps the calls alive,
            // which the reply sinks refer to.
            std::vector<std::jthread> senders;
            for (auto& call : calls) senders.emplace_back([this, &call] { send(call); });
        }
        std::unique_lock lock(mutex_);
        all_answered_.wait(lock, [this] { return outstanding_ == 0; });
    }

    void send(Call const& call) {
        // The sink may run on another thread after send has returned, hence the reference to the
        // call owned by run_batch. The order inside matters: answered() comes last, since once the
        // final answer is counted run_batch may go on and destroy the calls.
        auto const sink = [this, &call](commands::ReplyStatus status, std::string text) {
            Json parsed;
            if (auto problem = reply_fault(status, text, &parsed); !problem.empty())
                fault(call, problem);
            else if (status == commands::ReplyStatus::Resolved)
                ids_.collect(parsed);
            (status == commands::ReplyStatus::Resolved ? figures_.resolved : figures_.rejected)++;
            answered();
        };
        commands::Reply reply(sink);
        if (call.via_page) {
            // The page's way in answers every call itself, "not found" included.
            bridge::route_page_call(page_, call.name, call.payload, call.site, reply);
            return;
        }
        // False means that no handler took the call and no reply will come, so it is counted as
        // answered here; otherwise the batch would wait for it until the watchdog fires.
        if (!commands::dispatch(call.name, call.payload, host_, reply)) {
            if (reply.answered()) fault(call, "a call nobody handles was answered");
            figures_.not_found++;
            answered();
        }
    }

    void answered() {
        // Raised before the lock is taken and read by the watchdog without it. This is the one
        // sign of progress the watchdog looks at.
        figures_.answered++;
        std::lock_guard lock(mutex_);
        if (--outstanding_ == 0) all_answered_.notify_all();
    }

    // Ends the process when nothing is answered for the stall time: a hang
    // cannot be recovered from inside, and its input must be printed.
    void watch() {
        auto last = figures_.answered.load();
        std::unique_lock lock(watchdog_mutex_);
        // Returns true once finished_ is set, and false when a full stall time has passed. The
        // count is compared only at those moments, so a hang is reported between one and two stall
        // times after the last answer: with 60 seconds and a last answer 1 second after a check,
        // 119 seconds later.
        while (!watchdog_wake_.wait_for(lock, settings_.stall, [this] { return finished_; })) {
            auto const now = figures_.answered.load();
            if (now != last) {
                last = now;
                continue;
            }
            std::lock_guard state(mutex_);
            std::fprintf(stderr, "command fuzzer: no answer for %lld s (seed %llu); calls in flight:\n",
                         static_cast<long long>(settings_.stall.count()),
                         static_cast<unsigned long long>(settings_.seed));
            for (auto const& pending : pending_) std::fprintf(stderr, "  %s\n", pending.c_str());
            std::fflush(stderr);
            // Ends at once without running destructors or exit handlers, which could wait for the
            // very threads that are stuck. It need not flush open streams either, which is why
            // stderr is flushed first. The status 3 sets a hang apart from an ordinary test
            // failure.
            std::_Exit(3);
        }
    }

    Settings settings_;
    // Declared before host_, and so destroyed after it: the dialogs registered with the host keep
    // a reference to this corpus.
    FileCorpus files_;
    SeenIds ids_;
    app::ConsoleHost host_;
    RecordingDesktop desktop_;
    // Built from host_ and desktop_, so it has to stay below both; members are initialised in the
    // order they are declared.
    bridge::PageCallContext page_{bridge::CommandAccessList::main_window(), bridge::plugins::plugin_table(), host_,
                                  desktop_};
    Figures figures_;

    std::mutex mutex_; // guards what follows
    std::condition_variable all_answered_;
    std::uint64_t outstanding_ = 0;
    // One description per call of the current batch, for the watchdog to print. An entry stays
    // after its call is answered, until the next batch replaces the list.
    std::vector<std::string> pending_;
    std::vector<std::string> faults_;
    // Every distinct name sent, so altered names and plug-in names count as well as those of the
    // manifest.
    std::set<std::string> names_;

    std::mutex watchdog_mutex_;
    std::condition_variable watchdog_wake_;
    bool finished_ = false;
    std::thread watchdog_;
};

TEST(CommandFuzz, EveryReplyIsAValueOrAnErrorObject) {
    Settings const settings;
    std::printf("command fuzzer: seed %llu, %llu inputs (replay: LODRA_FUZZ_SEED=%llu)\n",
                static_cast<unsigned long long>(settings.seed), static_cast<unsigned long long>(settings.inputs),
                static_cast<unsigned long long>(settings.seed));
    // Declared before the fuzzer so that the folder outlives it: the fuzzer's destructor still
    // waits for tasks that may be using files there.
    testing::TempDir scratch;
    auto const began = std::chrono::steady_clock::now();
    Fuzzer fuzzer(settings, scratch.path());
    ASSERT_NO_FATAL_FAILURE(fuzzer.start());
    fuzzer.run();

    auto const& figures = fuzzer.figures();
    auto const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("command fuzzer: %llu inputs over %zu command names in %.1f s: %llu resolved, %llu rejected, "
                "%llu not found\n",
                static_cast<unsigned long long>(figures.answered.load()), fuzzer.commands_called(), seconds,
                static_cast<unsigned long long>(figures.resolved.load()),
                static_cast<unsigned long long>(figures.rejected.load()),
                static_cast<unsigned long long>(figures.not_found.load()));
    std::printf("command fuzzer: %llu links handed to the recording opener\n",
                static_cast<unsigned long long>(fuzzer.links_opened()));
    auto const faults = fuzzer.faults();
    for (auto const& found : faults) ADD_FAILURE() << "seed " << settings.seed << ", " << found;
    // A fault ends the run after its batch, so the count falls short of the setting in that case
    // and would add a second, misleading failure. Without faults, each input must have been
    // answered exactly once.
    if (faults.empty()) {
        EXPECT_EQ(figures.answered.load(), settings.inputs);
    }
}

} // namespace
} // namespace lodra::fuzz
