// The budget template document: a named list of groups, each with its
// categories and an optional suggested monthly target per category. One
// record serves the built-in starter template (budget/template_defaults), the
// template file a person exports and imports, and the input of the apply
// (db/budget_template).
//
// Written form (export): json::to_pretty of to_json(), members in declared
// order, every optional written as null. Read form (import): read_template,
// strict (core/strict_json): a member given twice, a missing required
// member or a value of the wrong type refuses the whole document; members
// the format does not define are ignored at every level.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/record.hpp"

namespace lodra::budget {

struct TemplateCategoryDef {
    std::string name;
    std::optional<std::int64_t> target_cents; // suggested monthly target; none means no suggestion
    friend bool operator==(TemplateCategoryDef const&, TemplateCategoryDef const&) = default;
};

struct TemplateGroupDef {
    std::string name;
    std::vector<TemplateCategoryDef> categories;
    friend bool operator==(TemplateGroupDef const&, TemplateGroupDef const&) = default;
};

struct SystemBudgetTemplate {
    std::int32_t format_version = 1;
    std::optional<std::string> id; // a built-in template's id; none in exported files
    std::string name;
    std::optional<std::string> description;
    std::vector<TemplateGroupDef> groups;

    OrderedJson to_json() const;
    friend bool operator==(SystemBudgetTemplate const&, SystemBudgetTemplate const&) = default;
};

// The document read strictly; the error is the reader's message.
std::expected<SystemBudgetTemplate, std::string> read_template(std::string_view text);

// One entry of the built-in template list.
struct SystemTemplateSummary {
    std::string id; // empty for a template without one
    std::string name;
    std::optional<std::string> description;
    OrderedJson to_json() const;
};

// A built-in template as the set-up page shows it: no format version.
struct SystemTemplateDetail {
    std::string id;
    std::string name;
    std::optional<std::string> description;
    std::vector<TemplateGroupDef> groups;
    OrderedJson to_json() const;
};

SystemTemplateSummary summary_of(SystemBudgetTemplate const& document);
SystemTemplateDetail detail_of(SystemBudgetTemplate const& document);

// One target the person edited before applying a built-in template.
struct TemplateTargetOverride {
    std::string group_name;
    std::string category_name;
    std::int64_t target_cents = 0;
};

// What an apply did: the created counts and the trimmed names, in template
// order, of the template groups skipped because an active group had the name.
struct TemplateApplyResult {
    std::int32_t groups_created = 0;
    std::int32_t categories_created = 0;
    std::vector<std::string> skipped_groups;
    OrderedJson to_json() const;
    friend bool operator==(TemplateApplyResult const&, TemplateApplyResult const&) = default;
};

// A name as templates compare it: trimmed of Unicode white space, then in
// full Unicode lower case (the same in every locale).
std::string normalised_name(std::string_view name);

} // namespace lodra::budget

namespace lodra {
template <>
struct RecordTraits<budget::TemplateTargetOverride> {
    using Override = budget::TemplateTargetOverride;
    static constexpr std::string_view name = "TemplateTargetOverride";
    static constexpr auto fields =
        std::make_tuple(field("group_name", &Override::group_name), field("category_name", &Override::category_name),
                        field("target_cents", &Override::target_cents));
};
} // namespace lodra
