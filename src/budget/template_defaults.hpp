// The built-in budget templates and the targets a person may edit before
// applying one. The templates are constant data built once, never parsed,
// and never changed: an apply with edited targets works on a copy.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "budget/template.hpp"
#include "core/error.hpp"

namespace lodra::budget::template_defaults {

inline constexpr std::string_view kCanadianStarterId = "canadian-starter";
inline constexpr std::string_view kLogTarget = "lodra_lib::budget::template_defaults";

// Every built-in template, in the order the set-up page lists them.
std::span<SystemBudgetTemplate const> system_templates();

// The built-in template whose id is exactly `id` (case-sensitive, untrimmed).
SystemBudgetTemplate const* find_system_template(std::string_view id);

// A copy of `document` with the edited targets. Each override must lie in
// 0..100,000,000 and name a category of the template (names compared
// trimmed and lower-cased); the first failing override in list order decides
// the error. Where two overrides name one category the first wins.
Result<SystemBudgetTemplate> apply_target_overrides(SystemBudgetTemplate const& document,
                                                    std::vector<TemplateTargetOverride> const& overrides);

} // namespace lodra::budget::template_defaults
