#include "storage/cloud_datasets.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include <date/date.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include "core/clock.hpp"
#include "core/dates.hpp"
#include "db/database.hpp"
#include "storage/ai_credential_entries.hpp"
#include "storage/local_datasets.hpp"

namespace lodra::storage::datasets {

namespace fs = std::filesystem;

namespace {

// ------------------------------------------------------- choosing an entry

// How an entry's creation time ranks: any time that parses ranks above every
// one that does not.
struct CreationRank {
    bool parsed = false;
    std::chrono::milliseconds time{0};

    friend auto operator<=>(CreationRank const&, CreationRank const&) = default;
};

CreationRank creation_rank(Dataset const& entry) {
    auto const time = parse_rfc3339_millis(entry.created_at);
    if (!time) return {};
    return {true, *time};
}

bool belongs_to_account(Dataset const& entry, std::string_view cognito_sub) {
    return is_usable_id(entry.id) && entry.kind == DatasetKind::CloudLinked && entry.cognito_sub &&
           *entry.cognito_sub == cognito_sub;
}

// The account's newest entry; of equal ranks the one further down the file.
std::optional<Dataset> newest_entry_of(std::span<Dataset const> entries, std::string_view cognito_sub) {
    Dataset const* newest = nullptr;
    CreationRank newest_rank;
    for (auto const& entry : entries) {
        if (!belongs_to_account(entry, cognito_sub)) continue;
        auto const rank = creation_rank(entry);
        if (newest == nullptr || rank >= newest_rank) {
            newest = &entry;
            newest_rank = rank;
        }
    }
    if (newest == nullptr) return std::nullopt;
    return *newest;
}

// ------------------------------------------------------------ RFC 3339

// The value of `count` ASCII digits at `pos`, or nothing.
std::optional<int> digits_at(std::string_view text, std::size_t pos, std::size_t count) {
    if (pos + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t index = pos; index < pos + count; ++index) {
        char const ch = text[index];
        if (ch < '0' || ch > '9') return std::nullopt;
        value = value * 10 + (ch - '0');
    }
    return value;
}

bool char_at(std::string_view text, std::size_t pos, std::string_view allowed) {
    return pos < text.size() && allowed.find(text[pos]) != std::string_view::npos;
}

// ------------------------------------------------------- copying a profile

AppError source_refusal(std::string message) { return AppError::validation(std::move(message), kSourceDatasetField); }

// Takes the DbState lock, checks that the source is the active profile with
// an open connection, and checkpoints its write-ahead log into the main
// file. The lock stays held (in the returned guard) so that the copy sees
// exactly the checkpointed state.
Result<storage::DbState::Guard> lock_checkpointed_source(storage::DbState& db_state, std::string_view source_id) {
    auto guard = TRY(db_state.lock());
    if (!guard->dataset_id || *guard->dataset_id != source_id) return fail(source_refusal(kSourceNotOpenMessage));
    if (!guard->connection) return fail(AppError::not_configured());
    TRY(guard->connection->execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"));
    return guard;
}

// Copies the live source database into a new file with SQLite's online
// backup API. A plain file copy could be torn by a checkpoint running while
// it reads, and would still be reported as a success; the backup reads
// through the connection and gives one consistent snapshot (the caller holds
// the DbState lock, so nothing writes meanwhile).
Result<void> copy_database(db::Connection& source, fs::path const& target) {
    auto const failed = [](std::string_view detail) {
        return fail(AppError::file(fmt::format("Failed to copy the profile database: {}", detail)));
    };
    auto destination = db::Connection::open(target);
    if (!destination) return failed(destination.error().message());

    sqlite3_backup* backup = sqlite3_backup_init(destination->handle(), "main", source.handle(), "main");
    if (backup == nullptr) return failed(sqlite3_errmsg(destination->handle()));
    int const stepped = sqlite3_backup_step(backup, -1);
    int const finished = sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE || finished != SQLITE_OK)
        return failed(finished != SQLITE_OK ? sqlite3_errmsg(destination->handle()) : sqlite3_errstr(stepped));
    return {};
}

// Puts the source's database and AI credentials into the new profile's
// folder (still under its temporary name). The DbState lock is held from
// the checkpoint until the copy is complete, then released before anything
// that does not need it.
FillFolder copy_source_into(storage::DbState::Guard& source, Dataset const& dataset,
                            platform::CredentialStore& credentials) {
    return [&](fs::path const& folder) -> Result<void> {
        {
            auto held = std::move(source);
            TRY(copy_database(*held->connection, folder / db::kDatabaseFileName));
        }
        TRY(ai_credentials::copy_ai_credentials(credentials, *dataset.linked_from, dataset.id));
        return {};
    };
}

} // namespace

Dataset new_cloud_dataset_entry(std::string_view cognito_sub, std::string_view label,
                                std::optional<std::string_view> linked_from) {
    return Dataset{
        .id = new_dataset_id(),
        .label = std::string(label),
        .kind = DatasetKind::CloudLinked,
        .cognito_sub = std::string(cognito_sub),
        .linked_from = linked_from ? std::optional<std::string>(std::string(*linked_from)) : std::nullopt,
        .is_default = false,
        .created_at = format_created_at(clock::now()),
    };
}

std::optional<std::chrono::milliseconds> parse_rfc3339_millis(std::string_view text) {
    auto const instant = parse_rfc3339(text);
    if (!instant) return std::nullopt;
    // The fraction is never negative, so this is the floor in milliseconds.
    return std::chrono::milliseconds(instant->seconds * 1000 + instant->nanoseconds / 1'000'000);
}

std::optional<Rfc3339Instant> parse_rfc3339(std::string_view text) {
    // full-date
    if (text.size() < 10) return std::nullopt;
    auto const day = dates::parse_iso_date(text.substr(0, 10));
    if (!day) return std::nullopt;
    // time separator and partial-time
    if (!char_at(text, 10, "Tt ")) return std::nullopt;
    auto const hours = digits_at(text, 11, 2);
    auto const minutes = digits_at(text, 14, 2);
    auto const seconds = digits_at(text, 17, 2);
    if (!hours || !minutes || !seconds || !char_at(text, 13, ":") || !char_at(text, 16, ":")) return std::nullopt;
    // A leap second (:60) is the instant after :59.
    if (*hours > 23 || *minutes > 59 || *seconds > 60) return std::nullopt;

    std::size_t pos = 19;
    std::int64_t nanos = 0;
    if (char_at(text, pos, ".")) {
        std::size_t const first_digit = ++pos;
        int kept = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            if (kept < 9) nanos = nanos * 10 + (text[pos] - '0'), ++kept;
            ++pos;
        }
        if (pos == first_digit) return std::nullopt;
        for (; kept < 9; ++kept) nanos *= 10;
    }

    // time-offset
    std::int64_t offset_seconds = 0;
    if (char_at(text, pos, "Zz")) {
        ++pos;
    } else if (char_at(text, pos, "+-")) {
        int const sign = text[pos] == '-' ? -1 : 1;
        auto const offset_hours = digits_at(text, pos + 1, 2);
        auto const offset_minutes = digits_at(text, pos + 4, 2);
        if (!offset_hours || !offset_minutes || !char_at(text, pos + 3, ":")) return std::nullopt;
        if (*offset_hours > 23 || *offset_minutes > 59) return std::nullopt;
        offset_seconds = sign * (*offset_hours * 3600 + *offset_minutes * 60);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != text.size()) return std::nullopt;

    std::int64_t const day_seconds = date::sys_days{*day}.time_since_epoch().count() * std::int64_t{86400};
    std::int64_t const utc_seconds = day_seconds + *hours * 3600 + *minutes * 60 + *seconds - offset_seconds;
    return Rfc3339Instant{utc_seconds, nanos};
}

Result<Dataset> ensure_cloud_dataset(fs::path const& app_dir, std::string_view cognito_sub, std::string_view label) {
    std::lock_guard registry_lock(REGISTRY_LOCK);
    auto entries = TRY(read_registry(registry_path(app_dir)));
    // An existing profile keeps its label: the given one is for new ones.
    if (auto existing = newest_entry_of(entries, cognito_sub)) return std::move(*existing);

    auto dataset = new_cloud_dataset_entry(cognito_sub, label, std::nullopt);
    TRY(ensure_dataset_id_free(entries, dataset.id, dataset_dir(app_dir, dataset.id)));
    TRY(add_new_profile(app_dir, entries, dataset));
    return dataset;
}

Result<Dataset> create_cloud_dataset(fs::path const& app_dir, std::string_view source_dataset_id,
                                     std::string_view cognito_sub, std::string_view label, storage::DbState& db_state,
                                     platform::CredentialStore& credentials) {
    std::lock_guard registry_lock(REGISTRY_LOCK);
    auto entries = TRY(read_registry(registry_path(app_dir)));
    // Any entry will do here, of either kind and whatever its id looks like;
    // the active-profile check below is what protects the copy.
    bool const known = std::any_of(entries.begin(), entries.end(),
                                   [&](Dataset const& entry) { return entry.id == source_dataset_id; });
    if (!known) return fail(source_refusal(fmt::format("Unknown dataset: {}", source_dataset_id)));

    auto source = TRY(lock_checkpointed_source(db_state, source_dataset_id));

    auto dataset = new_cloud_dataset_entry(cognito_sub, label, source_dataset_id);
    auto const folder = dataset_dir(app_dir, dataset.id);
    // Nothing is cleaned up when the id is taken: whatever holds it (an
    // entry, a folder, their credentials) is not ours to remove.
    TRY(ensure_dataset_id_free(entries, dataset.id, folder));

    // add_new_profile removes the folder again on failure; the credentials
    // copied under the new id are this function's to remove.
    if (auto added = add_new_profile(app_dir, entries, dataset, copy_source_into(source, dataset, credentials));
        !added) {
        ai_credentials::delete_ai_credentials(credentials, dataset.id);
        return fail(std::move(added).error());
    }
    return dataset;
}

} // namespace lodra::storage::datasets
