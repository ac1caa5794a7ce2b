/*
 * Reads and writes the rows of passive_assets, with each change made by a single SQL statement.
 * Create and update first check the name and type, so bad input fails before the table is touched.
 * They then write the row and read it back through get_asset, so the caller receives what the
 * table holds rather than an echo of the arguments. Timestamps come from now_seconds, bound as a
 * parameter.
 */
#include "db/asset.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "core/clock.hpp"
#include "core/record_json.hpp"
#include "core/text.hpp"
#include "db/record_row.hpp"

namespace lodra::db::asset {

namespace {

// The columns stand in the order of RecordTraits<PassiveAsset>::fields, which read_record relies
// on; change both together. Callers append their own ORDER BY or WHERE.
constexpr char const* kAssetSelect =
    "SELECT id, name, asset_type, value_cents, created_at, updated_at FROM passive_assets";

AppError asset_not_found() { return AppError::database("Asset not found"); }

// The clock's time as seconds for SQLite's datetime(?, 'unixepoch'): the same
// UTC text as datetime('now'), but pinnable in tests.
std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(clock::now().time_since_epoch()).count();
}

// Gives an owned copy of the trimmed name: "  Car " becomes "Car", while "   " trims to nothing
// and fails.
Result<std::string> validated_name(std::string_view name) {
    auto const trimmed = text::trim_white_space(name);
    if (trimmed.empty()) return fail(AppError::validation("Asset name is required", "name"));
    return std::string(trimmed);
}

// The match is exact, with no trimming or case folding: "vehicle" passes, "Vehicle" fails.
Result<void> validate_asset_type(std::string_view asset_type) {
    if (std::ranges::find(kAssetTypes, asset_type) == kAssetTypes.end())
        return fail(AppError::validation(fmt::format("Invalid asset type: {}", asset_type), "asset_type"));
    return {};
}

} // namespace

OrderedJson PassiveAsset::to_json() const { return record::to_json(*this); }
void PassiveAsset::write_json(json::Writer& writer) const { record::write_json(*this, writer); }

Result<std::vector<PassiveAsset>> list_assets(Connection& connection) {
    auto statement = TRY(connection.prepare(std::string(kAssetSelect) + " ORDER BY name"));
    std::vector<PassiveAsset> assets;
    while (TRY(statement.step())) assets.push_back(read_record<PassiveAsset>(statement));
    return assets;
}

Result<PassiveAsset> get_asset(Connection& connection, std::int64_t id) {
    // Failures are tested by hand instead of with TRY, which would pass the database's own error
    // on to the caller.
    auto statement = connection.prepare(std::string(kAssetSelect) + " WHERE id = ?1");
    if (!statement || !statement->bind(1, id)) return fail(asset_not_found());
    auto const found = statement->step();
    if (!found || !*found) return fail(asset_not_found());
    return read_record<PassiveAsset>(*statement);
}

Result<PassiveAsset> create_asset(Connection& connection, std::string_view name, std::string_view asset_type,
                                  std::int64_t value_cents) {
    auto const trimmed = TRY(validated_name(name));
    TRY(validate_asset_type(asset_type));
    // ?4 is used twice, so a new row's created_at and updated_at are equal.
    TRY(connection.execute("INSERT INTO passive_assets (name, asset_type, value_cents, created_at, updated_at) "
                           "VALUES (?1, ?2, ?3, datetime(?4, 'unixepoch'), datetime(?4, 'unixepoch'))",
                           trimmed, asset_type, value_cents, now_seconds()));
    // The row id belongs to the connection's latest insert, so no other insert may come between
    // these two statements.
    return get_asset(connection, connection.last_insert_rowid());
}

Result<PassiveAsset> update_asset(Connection& connection, std::int64_t id, std::string_view name,
                                  std::string_view asset_type) {
    auto const trimmed = TRY(validated_name(name));
    TRY(validate_asset_type(asset_type));
    // Arguments bind by number, not by place in the text: id is ?3 and the time ?4, although ?4
    // appears first.
    auto const changed = TRY(connection.execute("UPDATE passive_assets SET name = ?1, asset_type = ?2, "
                                                "updated_at = datetime(?4, 'unixepoch') WHERE id = ?3",
                                                trimmed, asset_type, id, now_seconds()));
    // SQLite counts matched rows even when the values stay the same, so zero means that no row has
    // this id.
    if (changed == 0) return fail(asset_not_found());
    return get_asset(connection, id);
}

Result<ValueUpdate> update_asset_value(Connection& connection, std::int64_t id, std::int64_t value_cents) {
    // Any failure to read the old value reads as a missing asset.
    auto statement = connection.prepare("SELECT value_cents FROM passive_assets WHERE id = ?1");
    if (!statement || !statement->bind(1, id)) return fail(asset_not_found());
    auto const found = statement->step();
    if (!found || !*found) return fail(asset_not_found());
    // Copied out before the reset, after which the row can no longer be read. Changing 500 to 700
    // returns 500 beside an asset holding 700.
    auto const old_value_cents = statement->column_int64(0);
    // Ends the read, so the SELECT is not still active while the UPDATE runs on the same table.
    statement->reset();

    TRY(connection.execute(
        "UPDATE passive_assets SET value_cents = ?1, updated_at = datetime(?3, 'unixepoch') WHERE id = ?2", value_cents,
        id, now_seconds()));
    return ValueUpdate{old_value_cents, TRY(get_asset(connection, id))};
}

Result<void> delete_asset(Connection& connection, std::int64_t id) {
    auto const deleted = TRY(connection.execute("DELETE FROM passive_assets WHERE id = ?1", id));
    // Deleting the same id a second time therefore fails.
    if (deleted == 0) return fail(asset_not_found());
    return {};
}

Result<std::vector<TypedValue>> type_values(Connection& connection) {
    auto statement = TRY(connection.prepare("SELECT asset_type, value_cents FROM passive_assets"));
    std::vector<TypedValue> values;
    while (TRY(statement.step())) values.push_back({statement.column_text(0), statement.column_int64(1)});
    return values;
}

} // namespace lodra::db::asset
