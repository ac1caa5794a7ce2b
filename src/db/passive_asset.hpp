// Passive assets (`passive_assets`): things of value that are not accounts
// (a home, a vehicle, a business). This module owns the table; net worth
// reads it through here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "db/connection.hpp"

namespace lodra::db::passive_asset {

struct TypedValue {
    std::string asset_type;
    std::int64_t value_cents = 0;
};

// Every asset's type and stored value, in table order.
Result<std::vector<TypedValue>> type_values(Connection& connection);

} // namespace lodra::db::passive_asset
