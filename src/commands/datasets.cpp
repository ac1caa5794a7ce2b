#include "commands/datasets.hpp"

#include "commands/registry.hpp"
#include "commands/states.hpp"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "ai/ai_state.hpp"
#include "auth/session.hpp"
#include "core/logging.hpp"
#include "core/text.hpp"
#include "db/database.hpp"
#include "db/database_status.hpp"
#include "platform/credential_store.hpp"
#include "storage/local_datasets.hpp"

namespace lodra::commands {

Result<std::int64_t> count_applied_migrations(db::Connection& connection) {
    return db::count_applied_migrations(connection);
}

} // namespace lodra::commands

namespace lodra::commands::datasets {

namespace storage_datasets = lodra::storage::datasets;

namespace {

// Whether the signed-in account owns a cloud-linked profile. Every failure
// to obtain an identity (signed out, a failed refresh, an unreadable token)
// counts as "no identity" and is not reported.
bool owned_by_signed_in_account(Host& host, Dataset const& dataset) {
    auto session = host.states().get<auth::SignInSession>();
    if (!session) return false;
    auto const identity = session->require_signed_in_identity();
    return identity && dataset.cognito_sub && identity->sub == *dataset.cognito_sub;
}

// The active profile's id and AI configuration, read under the DbState lock
// (released before anything else happens); nothing when no database is
// open. A poisoned lock counts as no open database: DbState offers no way
// past the poison mark, and a state whose every command fails should not
// advertise a working assistant either.
std::optional<std::pair<std::string, ai::AiConfig>> read_active_ai_config(Host& host) {
    auto state = host.states().get<storage::DbState>();
    if (!state) return std::nullopt;
    auto guard = state->lock();
    if (!guard || !(*guard)->connection) return std::nullopt;
    return std::pair{(*guard)->dataset_id.value_or(std::string()), ai::read_ai_config(*(*guard)->connection)};
}

// Opening a listed profile whose database is missing starts it empty. A
// creation or deletion can no longer leave that state behind, so it means
// the files were removed or moved outside the program: said in the log, so
// that an empty profile where data was expected can be traced. The default
// profile's database is missing at every first start, which is no news.
void warn_if_starting_empty(std::string_view dataset_id, std::filesystem::path const& folder) {
    if (dataset_id == storage_datasets::kDefaultDatasetId) return;
    std::error_code error;
    auto const database = folder / db::kDatabaseFileName;
    if (std::filesystem::symlink_status(database, error).type() != std::filesystem::file_type::not_found) return;
    log::warn(kLogTarget, "Profile {} has no database at {}; opening it creates an empty one", dataset_id,
              database.string());
}

} // namespace

OrderedJson DatasetSwitched::to_json() const {
    OrderedJson object;
    object["dataset_id"] = dataset_id;
    object["kind"] = storage_datasets::kind_text(kind);
    return object;
}

OrderedJson ActiveProfile::to_json() const {
    OrderedJson object;
    object["dataset_id"] = dataset_id;
    object["kind"] = storage_datasets::kind_text(kind);
    object["label"] = label;
    object["is_signed_in"] = is_signed_in;
    return object;
}

OrderedJson PickerGateStatus::to_json() const {
    OrderedJson object;
    object["needs_picker"] = needs_picker;
    return object;
}

OrderedJson DbStatus::to_json() const {
    OrderedJson object;
    object["db_path"] = db_path;
    object["wal_mode"] = wal_mode;
    object["schema_version"] = schema_version;
    object["migrations_applied"] = migrations_applied;
    return object;
}

// ------------------------------------------------------ internal operations

Result<Dataset> find_dataset(std::span<Dataset const> entries, std::string_view dataset_id) {
    auto const found =
        std::find_if(entries.begin(), entries.end(), [&](Dataset const& entry) { return entry.id == dataset_id; });
    if (found == entries.end())
        return fail(AppError::validation(fmt::format("Unknown dataset: {}", dataset_id), "dataset_id"));
    return *found;
}

Result<std::filesystem::path> dataset_dir_for(Host& host, std::string_view dataset_id) {
    auto const app_dir = TRY(host.app_data_dir());
    return storage_datasets::dataset_dir(app_dir, dataset_id);
}

Result<std::string> get_active_dataset_id(storage::DbState& state) {
    auto guard = TRY(state.lock());
    if (!guard->dataset_id) return fail(AppError::not_configured());
    return *guard->dataset_id;
}

Result<void> replace_connection(storage::DbState& state, std::string dataset_id, db::Connection connection) {
    // On a poisoned lock `connection` is closed on the way out and the
    // previous profile stays as it was.
    std::optional<db::Connection> previous;
    {
        auto guard = TRY(state.lock());
        previous = std::exchange(guard->connection, std::move(connection));
        guard->dataset_id = std::move(dataset_id);
    }
    // `previous` closes here, after the lock is released: closing may
    // checkpoint the old profile's log, and nobody needs to wait for that.
    return {};
}

Result<void> switch_dataset(Host& host, std::string_view dataset_id) {
    auto state = TRY(require_state<storage::DbState>(host));
    {
        auto guard = TRY(state->lock());
        if (guard->dataset_id && *guard->dataset_id == dataset_id) return {};
    }

    auto const app_dir = TRY(host.app_data_dir());
    auto const entries = TRY(storage_datasets::list_datasets(app_dir));
    auto const dataset = TRY(find_dataset(entries, dataset_id));
    auto const folder = storage_datasets::dataset_dir(app_dir, dataset.id);
    warn_if_starting_empty(dataset.id, folder);

    // No lock held while opening: migrations may take a while, and every
    // other command keeps working on the previous profile meanwhile.
    auto connection = TRY(db::open_dataset_database(folder));
    TRY(replace_connection(*state, dataset.id, std::move(connection)));

    log::info(kLogTarget, "Active dataset is now {}", dataset.id);
    host.emit(kSwitchedEvent, DatasetSwitched{dataset.id, dataset.kind}.to_json());
    return {};
}

void reinit_ai_state(Host& host) {
    // The two locks are never held together: the configuration is read and
    // the DbState lock released before the AI state is built or stored.
    auto const source = read_active_ai_config(host);
    auto ai_state = host.states().get<ai::AiStateLock>();
    if (!ai_state) return;
    std::shared_ptr<ai::ClientSettings const> settings = ai_state->lock().guard->settings;
    auto store = host.states().get<platform::CredentialStore>();
    ai::AiState fresh = source ? ai::initialize_clients(source->first, source->second, store, settings)
                               : ai::AiState{{}, {}, std::nullopt, store, settings};

    auto outcome = ai_state->lock(); // a poisoned mark is ignored: the state is replaced whole
    *outcome.guard = std::move(fresh);
}

Result<std::filesystem::path> active_dataset_dir(Host& host) {
    auto const app_dir = TRY(host.app_data_dir());
    auto state = TRY(require_state<storage::DbState>(host));
    auto guard = TRY(state->lock());
    if (!guard->dataset_id) return fail(AppError::not_configured());
    return storage_datasets::dataset_dir(app_dir, *guard->dataset_id);
}

// ------------------------------------------------------------ command bodies

Result<void> select_dataset(Host& host, std::string dataset_id) {
    auto const entries = TRY(list_datasets(host));
    auto const dataset = TRY(find_dataset(entries, dataset_id));
    if (dataset.kind == DatasetKind::CloudLinked && !owned_by_signed_in_account(host, dataset))
        return fail(AppError::auth(kOtherAccountMessage, true));

    TRY(switch_dataset(host, dataset_id));
    // Also when the profile was already active and the switch did nothing.
    reinit_ai_state(host);
    return {};
}

Result<ActiveProfile> get_active_profile(Host& host) {
    auto state = TRY(require_state<storage::DbState>(host));
    auto const active_id = TRY(get_active_dataset_id(*state));
    auto const entries = TRY(list_datasets(host));
    auto dataset = TRY(find_dataset(entries, active_id));
    // A local profile never consults the sign-in state.
    bool const signed_in = dataset.kind == DatasetKind::CloudLinked && owned_by_signed_in_account(host, dataset);
    return ActiveProfile{std::move(dataset.id), dataset.kind, std::move(dataset.label), signed_in};
}

Result<std::string> get_active_dataset_id_of(Host& host) {
    auto state = TRY(require_state<storage::DbState>(host));
    return get_active_dataset_id(*state);
}

Result<PickerGateStatus> check_picker_gate() { return PickerGateStatus{!PICKER_PASSED.load()}; }

Result<void> mark_picker_passed() {
    PICKER_PASSED.store(true);
    return {};
}

void clear_picker_passed() { PICKER_PASSED.store(false); }

Result<DbStatus> get_db_status(Host& host) {
    auto const folder = TRY(active_dataset_dir(host));
    DbStatus status;
    status.db_path = text::to_valid_utf8((folder / db::kDatabaseFileName).native());

    // A second taking of the lock: the folder above and the values below are
    // read separately.
    auto state = TRY(require_state<storage::DbState>(host));
    return state->with_database([&](db::Connection& connection) -> Result<DbStatus> {
        status.wal_mode = TRY(db::is_wal_mode(connection));
        status.schema_version = TRY(db::current_schema_version(connection));
        status.migrations_applied = TRY(db::count_applied_migrations(connection));
        return status;
    });
}

Result<std::vector<Dataset>> list_datasets(Host& host) {
    auto const app_dir = TRY(host.app_data_dir());
    return storage_datasets::list_datasets(app_dir);
}

Result<Dataset> create_dataset(Host& host) {
    auto const app_dir = TRY(host.app_data_dir());
    return storage_datasets::create_local_dataset(app_dir);
}

Result<Dataset> rename_dataset(Host& host, std::string dataset_id, std::string label) {
    auto const app_dir = TRY(host.app_data_dir());
    return storage_datasets::rename_dataset(app_dir, dataset_id, label);
}

Result<void> delete_dataset(Host& host, std::string dataset_id) {
    // The active id is read, and the DbState lock released, before the
    // registry lock is taken. No open profile means nothing to protect.
    std::optional<std::string> active_id;
    if (auto state = host.states().get<storage::DbState>()) {
        auto id = get_active_dataset_id(*state);
        if (id) {
            active_id = std::move(*id);
        } else if (id.error().kind() != AppError::Kind::NotConfigured) {
            return fail(std::move(id).error());
        }
    }

    auto const app_dir = TRY(host.app_data_dir());
    auto credentials = host.states().get<platform::CredentialStore>();
    TRY(storage_datasets::delete_dataset(app_dir, dataset_id, active_id, [&](std::string_view deleted_id) {
        if (credentials) ai::delete_ai_credentials(*credentials, deleted_id);
    }));
    log::info(kLogTarget, "Deleted profile {}", dataset_id);
    return {};
}

} // namespace lodra::commands::datasets

namespace lodra::commands {

void register_dataset_commands(Registry& registry) {
    using namespace commands::datasets;
    registry.sync("list_datasets", &list_datasets, App{"app"});
    registry.sync("create_dataset", &create_dataset, App{"app"});
    registry.sync("rename_dataset", &rename_dataset, App{"app"}, Arg<std::string>{"dataset_id"},
                  Arg<std::string>{"label"});
    registry.sync("delete_dataset", &delete_dataset, App{"app"}, Arg<std::string>{"dataset_id"});
    // No active profile is not an error here: the page gets null.
    registry.sync(
        "get_active_dataset_id",
        [](Host& host) -> Result<std::optional<std::string>> {
            auto active = get_active_dataset_id_of(host);
            if (!active && active.error().kind() == AppError::Kind::NotConfigured) return std::nullopt;
            if (!active) return fail(std::move(active).error());
            return std::move(*active);
        },
        App{"app"});
    // A cloud-linked profile asks for the signed-in account, which may
    // refresh the session at the sign-in service.
    registry.network_async("select_dataset", &select_dataset, App{"app"}, Arg<std::string>{"dataset_id"});
    registry.network_async("get_active_profile", &get_active_profile, App{"app"});
    registry.sync("check_picker_gate", &check_picker_gate);
    registry.sync("mark_picker_passed", &mark_picker_passed);
    // The state parameter is obtained (and must be registered) although the
    // body reaches the database through the host.
    registry.sync(
        "get_db_status", [](Host& host, storage::DbState&) { return get_db_status(host); }, App{"app"},
        State<storage::DbState>{"state"});
}

} // namespace lodra::commands
