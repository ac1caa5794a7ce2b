// The wealth projection's starting figures: the balance of every account
// type, the value of every passive-asset type and the average monthly income
// and expenses over all complete months. The page does the projecting.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "db/connection.hpp"
#include "db/retirement.hpp"

namespace lodra::db::projection {

using retirement::AccountTypeTotal;

struct AssetTypeTotal {
    std::string asset_type;
    std::int64_t total_cents = 0;
    OrderedJson to_json() const;
    friend bool operator==(AssetTypeTotal const&, AssetTypeTotal const&) = default;
};

// The summed value of every asset type present, ordered by type name (byte
// order). A sum beyond the 64-bit range is "Amount is out of range".
Result<std::vector<AssetTypeTotal>> asset_values(Connection& connection);

struct ProjectionInput {
    std::vector<AccountTypeTotal> account_balances;
    std::vector<AssetTypeTotal> asset_values;
    std::int64_t avg_monthly_income_cents = 0;
    std::int64_t avg_monthly_expense_cents = 0;
    std::int64_t income_month_count = 0;
    std::int64_t expense_month_count = 0;
    OrderedJson to_json() const;
    friend bool operator==(ProjectionInput const&, ProjectionInput const&) = default;
};

Result<ProjectionInput> projection_input(Connection& connection);

} // namespace lodra::db::projection
