/*
 * Binds the passive-asset commands to the registry and runs each body inside a single
 * with_database call. A writing command first makes its change through db::asset, and a failure
 * there leaves through TRY before any side record is made. On success record_change gathers the
 * audit row and, if asked, the snapshot, and writes them on the same connection. Rename and delete
 * read the old row beforehand, while a revalue gets its old amount from the update itself.
 */
#include "commands/asset.hpp"

#include "commands/registry.hpp"
#include "commands/side_records.hpp"
#include "commands/states.hpp"
#include "db/account.hpp"
#include "db/audit.hpp"

namespace lodra::commands {

// Each Arg names a payload key, and the descriptors follow the parameter order of the function.
// The name and asset_type arguments share a type, so the compiler would not notice if they were
// swapped.
void register_asset_commands(Registry& registry) {
    using storage::DbState;
    using namespace asset;
    registry.sync("get_assets", &get_assets, State<DbState>{"state"});
    registry.sync("create_asset", &create_asset, State<DbState>{"state"}, Arg<std::string>{"name"},
                  Arg<std::string>{"asset_type"}, Arg<std::int64_t>{"value_cents"});
    registry.sync("update_asset", &update_asset, State<DbState>{"state"}, Arg<std::int64_t>{"id"},
                  Arg<std::string>{"name"}, Arg<std::string>{"asset_type"});
    registry.sync("update_asset_value", &update_asset_value, State<DbState>{"state"}, Arg<std::int64_t>{"id"},
                  Arg<std::int64_t>{"value_cents"});
    registry.sync("delete_asset", &delete_asset, State<DbState>{"state"}, Arg<std::int64_t>{"id"});
}

} // namespace lodra::commands

namespace lodra::commands::asset {

namespace {

// Stored in each audit row next to the asset's id; rows already written would keep the old word if
// this changed.
constexpr char const* kEntity = "passive_asset";

// Old and new values are both rendered here, so the two sides of an audit row have the same form
// and can be compared.
std::optional<std::string> asset_json(PassiveAsset const& asset) {
    return db::audit::json_value(asset, db::audit::Unwritable::Null);
}

// The audit row, then, when the change moved net worth, today's snapshot.
enum class Refresh { Snapshot, None };
// Returns nothing, so the outcome of the side records cannot alter a command's result. Call it
// only after the change has succeeded.
void record_change(db::Connection& connection, db::audit::Change change, Refresh refresh) {
    SideRecords records(connection, kLogTarget);
    records.audit(std::move(change));
    if (refresh == Refresh::Snapshot) records.snapshot();
    records.write();
}

} // namespace

// A failed read is not an error here. The change that follows decides the command's result, and if
// it succeeds the audit row simply has no old value.
std::optional<std::string> load_asset(db::Connection& connection, std::int64_t id) {
    auto const asset = db::asset::get_asset(connection, id);
    if (!asset) return std::nullopt;
    return asset_json(*asset);
}

Result<std::vector<PassiveAsset>> get_assets(storage::DbState& state) {
    return state.with_database([](db::Connection& connection) { return db::asset::list_assets(connection); });
}

Result<PassiveAsset> create_asset(storage::DbState& state, std::string name, std::string asset_type,
                                  std::int64_t value_cents) {
    // The return type is spelled out because the body returns both a plain asset and, through TRY,
    // an error.
    return state.with_database([&](db::Connection& connection) -> Result<PassiveAsset> {
        auto created = TRY(db::asset::create_asset(connection, name, asset_type, value_cents));
        record_change(connection, {kEntity, created.id, "create", std::nullopt, asset_json(created)},
                      Refresh::Snapshot);
        return created;
    });
}

Result<PassiveAsset> update_asset(storage::DbState& state, std::int64_t id, std::string name, std::string asset_type) {
    return state.with_database([&](db::Connection& connection) -> Result<PassiveAsset> {
        // Must be read before the update, which overwrites the values the audit row is to keep.
        auto old_value = load_asset(connection, id);
        auto updated = TRY(db::asset::update_asset(connection, id, name, asset_type));
        record_change(connection, {kEntity, id, "update", std::move(old_value), asset_json(updated)}, Refresh::None);
        return updated;
    });
}

Result<PassiveAsset> update_asset_value(storage::DbState& state, std::int64_t id, std::int64_t value_cents) {
    return state.with_database([&](db::Connection& connection) -> Result<PassiveAsset> {
        auto updated = TRY(db::asset::update_asset_value(connection, id, value_cents));
        // Only the two amounts are audited, as text, not the whole asset as JSON.
        record_change(connection,
                      {kEntity, id, "value_update", db::account::decimal_text(updated.old_value_cents),
                       db::account::decimal_text(value_cents)},
                      Refresh::Snapshot);
        // A member of a local is not moved implicitly on return, so the move is explicit.
        return std::move(updated.asset);
    });
}

Result<void> delete_asset(storage::DbState& state, std::int64_t id) {
    return state.with_database([&](db::Connection& connection) -> Result<void> {
        // After the delete there is no row left to read, so its JSON is taken first; the audit row
        // then has an old value and no new one.
        auto old_value = load_asset(connection, id);
        TRY(db::asset::delete_asset(connection, id));
        record_change(connection, {kEntity, id, "delete", std::move(old_value), std::nullopt}, Refresh::Snapshot);
        return {};
    });
}

} // namespace lodra::commands::asset
