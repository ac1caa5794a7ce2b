/*
 * Links the retirement commands to stored settings through two helpers: a getter or setter only
 * picks a Setting constant, and get or set does the work. Reads go straight to the database under
 * its lock, while writes pass a bound check first. Two commands stand apart: one reads the
 * combined input, the other clears the tax rate.
 */
#include "commands/retirement.hpp"

#include "commands/registry.hpp"
#include "commands/states.hpp"

namespace lodra::commands {

void register_retirement_commands(Registry& registry) {
    using namespace retirement;
    // sync takes descriptors by value, so this one can serve all the rows; they keep their own
    // copies after the function returns.
    State<DbState> const state{"state"};
    registry.sync("get_retirement_input", &get_retirement_input, state);
    registry.sync("get_retirement_age_override", &get_retirement_age_override, state);
    registry.sync("set_retirement_age_override", &set_retirement_age_override, state, Arg<std::int64_t>{"years"});
    registry.sync("get_retirement_pension_cents", &get_retirement_pension_cents, state);
    registry.sync("set_retirement_pension_cents", &set_retirement_pension_cents, state, Arg<std::int64_t>{"cents"});
    registry.sync("get_retirement_employer_pension_cents", &get_retirement_employer_pension_cents, state);
    registry.sync("set_retirement_employer_pension_cents", &set_retirement_employer_pension_cents, state,
                  Arg<std::int64_t>{"cents"});
    registry.sync("get_retirement_pension_tax_rate_percent", &get_retirement_pension_tax_rate_percent, state);
    registry.sync("set_retirement_pension_tax_rate_percent", &set_retirement_pension_tax_rate_percent, state,
                  Arg<std::int64_t>{"percent"});
    registry.sync("clear_retirement_pension_tax_rate_percent", &clear_retirement_pension_tax_rate_percent, state);
    registry.sync("get_retirement_employer_pension_start_age", &get_retirement_employer_pension_start_age, state);
    registry.sync("set_retirement_employer_pension_start_age", &set_retirement_employer_pension_start_age, state,
                  Arg<std::int64_t>{"years"});
}

} // namespace lodra::commands

namespace lodra::commands::retirement {

namespace {

using db::retirement::Setting;

// The result has two layers: an error means the read failed, while an empty optional is a
// successful answer that reaches the page as JSON null.
Result<std::optional<std::int64_t>> get(DbState& state, Setting const& setting) {
    return state.with_database([&](db::Connection& connection) -> Result<std::optional<std::int64_t>> {
        return db::retirement::get_setting(connection, setting);
    });
}

// The check and the write receive the same setting, so a value cannot be tested against one bound
// and stored under another.
Result<void> set(DbState& state, Setting const& setting, std::int64_t value) {
    TRY(db::retirement::check_setting(setting, value));
    return state.with_database(
        [&](db::Connection& connection) { return db::retirement::set_setting(connection, setting, value); });
}

} // namespace

// The whole input is gathered within one hold of the lock, so no other command can change a
// setting halfway through.
Result<db::retirement::RetirementInput> get_retirement_input(DbState& state) {
    return state.with_database([](db::Connection& connection) { return db::retirement::retirement_input(connection); });
}

// Callers must keep null apart from 0: null is the lack of an override, 0 would be a number.
Result<std::optional<std::int64_t>> get_retirement_age_override(DbState& state) {
    return get(state, db::retirement::kAgeOverride);
}
Result<void> set_retirement_age_override(DbState& state, std::int64_t years) {
    return set(state, db::retirement::kAgeOverride, years);
}
Result<std::optional<std::int64_t>> get_retirement_pension_cents(DbState& state) {
    return get(state, db::retirement::kPension);
}
// Whole cents, so an amount of 1250.50 arrives as 125050.
Result<void> set_retirement_pension_cents(DbState& state, std::int64_t cents) {
    return set(state, db::retirement::kPension, cents);
}
Result<std::optional<std::int64_t>> get_retirement_employer_pension_cents(DbState& state) {
    return get(state, db::retirement::kEmployerPension);
}
// Takes the same cents key and type as the pension above; the constant alone decides which setting
// is written, and a mix-up would compile.
Result<void> set_retirement_employer_pension_cents(DbState& state, std::int64_t cents) {
    return set(state, db::retirement::kEmployerPension, cents);
}
Result<std::optional<std::int64_t>> get_retirement_pension_tax_rate_percent(DbState& state) {
    return get(state, db::retirement::kPensionTaxRate);
}
// A whole percentage and not a fraction: 18 stands for 18 percent, and 18.5 cannot be expressed in
// this type.
Result<void> set_retirement_pension_tax_rate_percent(DbState& state, std::int64_t percent) {
    return set(state, db::retirement::kPensionTaxRate, percent);
}
// set takes a plain integer and so has no way to say "no value"; passing 0 would ask for a rate of
// zero percent. With no value to test, the bound check is skipped.
Result<void> clear_retirement_pension_tax_rate_percent(DbState& state) {
    return state.with_database([](db::Connection& connection) {
        return db::retirement::clear_setting(connection, db::retirement::kPensionTaxRate);
    });
}
Result<std::optional<std::int64_t>> get_retirement_employer_pension_start_age(DbState& state) {
    return get(state, db::retirement::kEmployerPensionStartAge);
}
// Shares the years key with the age override, but the bound and the stored value belong to a
// different setting.
Result<void> set_retirement_employer_pension_start_age(DbState& state, std::int64_t years) {
    return set(state, db::retirement::kEmployerPensionStartAge, years);
}

} // namespace lodra::commands::retirement
