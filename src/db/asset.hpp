// Passive assets (`passive_assets`): things of value that are not accounts
// (a home, a vehicle, a business share, anything else), each with a name, a
// type and one current value in cents. This module owns the table; net worth
// reads it through here.
//
// The type is one of kAssetTypes, checked here (the schema does not). The
// value is any 64-bit number: zero and negative values are stored as given.
// Every miss (no row for the id, or an old value that cannot be read) is the
// Database error "Asset not found".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/json_writer.hpp"
#include "core/record.hpp"
#include "db/connection.hpp"

namespace lodra::db::asset {

inline constexpr std::array<std::string_view, 4> kAssetTypes = {"real_estate", "vehicle", "business", "other"};

struct PassiveAsset {
    std::int64_t id = 0;
    std::string name; // trimmed of Unicode White_Space
    std::string asset_type;
    std::int64_t value_cents = 0;
    std::string created_at; // UTC "YYYY-MM-DD HH:MM:SS" of the pinnable clock
    std::string updated_at; // rewritten by every change of name, type or value

    OrderedJson to_json() const;
    void write_json(json::Writer& writer) const;
    friend bool operator==(PassiveAsset const&, PassiveAsset const&) = default;
};

} // namespace lodra::db::asset

// The one field list of PassiveAsset: JSON keys and columns, in order.
namespace lodra {
template <>
struct RecordTraits<db::asset::PassiveAsset> {
    using T = db::asset::PassiveAsset;
    static constexpr std::string_view name = "PassiveAsset";
    static constexpr auto fields =
        std::make_tuple(field("id", &T::id), field("name", &T::name), field("asset_type", &T::asset_type),
                        field("value_cents", &T::value_cents), field("created_at", &T::created_at),
                        field("updated_at", &T::updated_at));
};
} // namespace lodra

namespace lodra::db::asset {

// Every asset, ordered by name (SQLite's binary text order: "Z" before "a").
Result<std::vector<PassiveAsset>> list_assets(Connection& connection);

// The asset with that id; any failure is "Asset not found".
Result<PassiveAsset> get_asset(Connection& connection, std::int64_t id);

// Validates the name (trimmed, required) and the type, then inserts.
Result<PassiveAsset> create_asset(Connection& connection, std::string_view name, std::string_view asset_type,
                                  std::int64_t value_cents);

// Renames and retypes; the value stays.
Result<PassiveAsset> update_asset(Connection& connection, std::int64_t id, std::string_view name,
                                  std::string_view asset_type);

// Sets the value; gives the value it replaced with the asset as stored.
struct ValueUpdate {
    std::int64_t old_value_cents = 0;
    PassiveAsset asset;
};
Result<ValueUpdate> update_asset_value(Connection& connection, std::int64_t id, std::int64_t value_cents);

Result<void> delete_asset(Connection& connection, std::int64_t id);

// Every asset's type and stored value, in table order, for the net-worth
// buckets.
struct TypedValue {
    std::string asset_type;
    std::int64_t value_cents = 0;
};
Result<std::vector<TypedValue>> type_values(Connection& connection);

} // namespace lodra::db::asset
