/*
 * Holds the built-in template data, finds a template by id and produces edited copies.
 * system_templates owns the only instances, and find_system_template returns a pointer into them.
 * apply_target_overrides works in two passes: it first checks and normalises the whole list of
 * edits, then copies the document and changes the copy, so a refused edit never yields a
 * half-edited template.
 */
#include "budget/template_defaults.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "core/logging.hpp"

namespace lodra::budget::template_defaults {

namespace {

// In cents, so the largest target is 1,000,000.00; the limit itself is accepted.
constexpr std::int64_t kMaxTargetCents = 100'000'000;

// Targets are in cents: 180000 for rent is 1,800.00 a month.
SystemBudgetTemplate canadian_starter() {
    return {
        .format_version = 1,
        .id = std::string(kCanadianStarterId),
        .name = "Canadian Starter Budget",
        .description = "Common Canadian household categories with suggested monthly targets. Adjust every target to "
                       "match your situation.",
        .groups =
            {
                {"Housing",
                 {{"Rent / Mortgage", 180000},
                  {"Utilities (Hydro, Gas, Water)", 20000},
                  {"Home & Tenant Insurance", 5000}}},
                {"Transportation", {{"Car Payment & Insurance", 45000}, {"Gas & Transit", 25000}}},
                {"Living",
                 {{"Groceries", 60000},
                  {"Phone & Internet", 15000},
                  {"Health & Pharmacy", 10000},
                  {"Dining & Entertainment", 25000}}},
                {"Savings", {{"TFSA Contribution", 50000}, {"RRSP Contribution", 40000}, {"Emergency Fund", 25000}}},
            },
    };
}

// The two sides differ: the template's names are normalised here, while group_name and
// category_name must already have been through normalised_name. Raw text with capitals would never
// match.
bool names_match(TemplateGroupDef const& group, TemplateCategoryDef const& category, std::string const& group_name,
                 std::string const& category_name) {
    return normalised_name(group.name) == group_name && normalised_name(category.name) == category_name;
}

} // namespace

std::span<SystemBudgetTemplate const> system_templates() {
    // Built on the first call and kept until the program ends, so the span and the pointers taken
    // from it stay valid.
    static std::array<SystemBudgetTemplate const, 1> const templates = {canadian_starter()};
    return templates;
}

// Gives null for an unknown id. A template without an id is passed over, even when the id asked
// for is empty.
SystemBudgetTemplate const* find_system_template(std::string_view id) {
    for (auto const& each : system_templates())
        if (each.id && *each.id == id) return &each;
    return nullptr;
}

Result<SystemBudgetTemplate> apply_target_overrides(SystemBudgetTemplate const& document,
                                                    std::vector<TemplateTargetOverride> const& overrides) {
    struct Wanted {
        std::string group_name;
        std::string category_name;
        std::int64_t target_cents;
    };
    std::vector<Wanted> wanted;
    wanted.reserve(overrides.size());
    for (auto const& edit : overrides) {
        if (edit.target_cents < 0 || edit.target_cents > kMaxTargetCents)
            return fail(AppError::validation("That budget amount is out of range.", "target_cents"));
        Wanted each{normalised_name(edit.group_name), normalised_name(edit.category_name), edit.target_cents};
        // Group and category must match together, so a category name found only under another
        // group does not count.
        bool const matches = std::ranges::any_of(document.groups, [&](TemplateGroupDef const& group) {
            return std::ranges::any_of(group.categories, [&](TemplateCategoryDef const& category) {
                return names_match(group, category, each.group_name, each.category_name);
            });
        });
        if (!matches) {
            log::warn(kLogTarget, "Template override does not match any category: {} / {}", edit.group_name,
                      edit.category_name);
            return fail(
                AppError::validation("One of the edited categories is not part of this template.", "overrides"));
        }
        wanted.push_back(std::move(each));
    }

    SystemBudgetTemplate edited = document;
    for (auto& group : edited.groups) {
        for (auto& category : group.categories) {
            // The search runs from the category's side and stops at the first hit. With edits of
            // 50000 and then 70000 for Living / Groceries, the 60000 of the starter becomes 50000;
            // the second edit was still checked above. Categories with no hit keep their target.
            auto const first = std::ranges::find_if(wanted, [&](Wanted const& each) {
                return names_match(group, category, each.group_name, each.category_name);
            });
            if (first != wanted.end()) category.target_cents = first->target_cents;
        }
    }
    return edited;
}

} // namespace lodra::budget::template_defaults
