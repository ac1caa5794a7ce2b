// The retirement plan's inputs and settings. The inputs are the balance of
// every account type and the average monthly income and expenses over the
// last twelve complete months; the page does the projecting. The five
// settings are optional whole numbers in the profile's config table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "db/connection.hpp"

namespace lodra::db::retirement {

struct AccountTypeTotal {
    std::string account_type;
    std::int64_t total_cents = 0; // signed: credit cards count with their balances
    OrderedJson to_json() const;
    friend bool operator==(AccountTypeTotal const&, AccountTypeTotal const&) = default;
};

// The summed balance of every account type present, ordered by type name
// (byte order), currencies added without conversion. A sum beyond the
// 64-bit range is "Amount is out of range".
Result<std::vector<AccountTypeTotal>> account_balances(Connection& connection);

struct RetirementInput {
    std::vector<AccountTypeTotal> account_balances;
    std::int64_t avg_monthly_income_cents = 0;
    std::int64_t avg_monthly_expense_cents = 0;
    std::int64_t income_month_count = 0;
    std::int64_t expense_month_count = 0;
    OrderedJson to_json() const;
    friend bool operator==(RetirementInput const&, RetirementInput const&) = default;
};

Result<RetirementInput> retirement_input(Connection& connection);

// One stored setting: its config key, its inclusive bounds and the refusal
// naming the command's argument.
struct Setting {
    std::string_view key;
    std::int64_t minimum;
    std::int64_t maximum;
    std::string_view message;
    std::string_view argument;
};

inline constexpr std::int64_t kNoMaximum = INT64_MAX;
inline constexpr Setting kAgeOverride{"retirement_age_override_years", 18, 100, "Age must be between 18 and 100",
                                      "years"};
inline constexpr Setting kPension{"retirement_pension_annual_cents", 0, kNoMaximum, "Pension amount cannot be negative",
                                  "cents"};
inline constexpr Setting kEmployerPension{"retirement_employer_pension_annual_cents", 0, kNoMaximum,
                                          "Pension amount cannot be negative", "cents"};
inline constexpr Setting kPensionTaxRate{"retirement_pension_tax_rate_percent", 0, 100,
                                         "Pension tax rate must be between 0 and 100", "percent"};
inline constexpr Setting kEmployerPensionStartAge{"retirement_employer_pension_start_age_years", 18, 100,
                                                  "Employer pension start age must be between 18 and 100", "years"};

// The refusal of a value outside the setting's bounds; checked by the
// commands before they take the lock.
Result<void> check_setting(Setting const& setting, std::int64_t value);

// The stored number, or nothing when the key is absent, unreadable or not a
// whole number; no range check on reading.
std::optional<std::int64_t> get_setting(Connection& connection, Setting const& setting);

// Stores the value's decimal text; the bounds are the caller's to check.
Result<void> set_setting(Connection& connection, Setting const& setting, std::int64_t value);

// Removes the key whether or not it was there.
Result<void> clear_setting(Connection& connection, Setting const& setting);

} // namespace lodra::db::retirement
