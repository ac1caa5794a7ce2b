/*
 * Turns budget templates into JSON and back, and derives the summary and detail forms from a full
 * template. Reading descends from read_template through read_group to read_category; the first
 * failure travels back up unchanged and no partial document is returned. Writing goes through
 * groups_json, which the template and its detail form share so that both nest groups and
 * categories alike. Name comparison has its one rule in normalised_name, which the template edits
 * use as well.
 */
#include "budget/template.hpp"

#include <utility>

#include "core/full_case.hpp"
#include "core/strict_json.hpp"
#include "core/text.hpp"

namespace lodra::budget {

namespace {

OrderedJson optional_json(std::optional<std::string> const& text) {
    return text ? OrderedJson(*text) : OrderedJson(nullptr);
}

// Groups and categories keep their vector order. The list starts as an array, so a template
// without groups is written with [] and not null.
OrderedJson groups_json(std::vector<TemplateGroupDef> const& groups) {
    OrderedJson list = OrderedJson::array();
    for (auto const& group : groups) {
        OrderedJson categories = OrderedJson::array();
        for (auto const& category : group.categories) {
            OrderedJson entry;
            entry["name"] = category.name;
            // The test is for presence, not for the number: a target of 0 is written as 0, and
            // only a missing one becomes null.
            entry["target_cents"] = category.target_cents ? OrderedJson(*category.target_cents) : OrderedJson(nullptr);
            categories.push_back(std::move(entry));
        }
        OrderedJson entry;
        entry["name"] = group.name;
        entry["categories"] = std::move(categories);
        list.push_back(std::move(entry));
    }
    return list;
}

using json::Presence;

// The member readers return two layers: the outer one carries a failure, the inner optional says
// whether the member was there. Presence::Required turns absence into a failure, which is why name
// can be dereferenced twice below, while target keeps its inner optional and passes it on as it
// is.
std::expected<TemplateCategoryDef, std::string> read_category(Json const& value) {
    if (!value.is_object()) return std::unexpected(std::string("a category is not an object"));
    auto name = json::text_member(value, "name", Presence::Required);
    if (!name) return std::unexpected(std::move(name).error());
    auto target = json::signed_member(value, "target_cents", 64, Presence::Optional);
    if (!target) return std::unexpected(std::move(target).error());
    return TemplateCategoryDef{std::move(**name), *target};
}

// One bad category fails the whole group, and through read_template the whole document. The
// message is passed on as read_category gave it, without the group's name or the position.
std::expected<TemplateGroupDef, std::string> read_group(Json const& value) {
    if (!value.is_object()) return std::unexpected(std::string("a group is not an object"));
    auto name = json::text_member(value, "name", Presence::Required);
    if (!name) return std::unexpected(std::move(name).error());
    auto categories = json::array_member(value, "categories");
    if (!categories) return std::unexpected(std::move(categories).error());
    TemplateGroupDef group{std::move(**name), {}};
    group.categories.reserve((*categories)->size());
    for (Json const& each : **categories) {
        auto category = read_category(each);
        if (!category) return std::unexpected(std::move(category).error());
        group.categories.push_back(std::move(*category));
    }
    return group;
}

} // namespace

OrderedJson SystemBudgetTemplate::to_json() const {
    OrderedJson object;
    object["format_version"] = format_version;
    object["id"] = optional_json(id);
    object["name"] = name;
    object["description"] = optional_json(description);
    object["groups"] = groups_json(groups);
    return object;
}

// All root members are checked before the record is filled, and their order decides which error is
// reported: a text lacking both format_version and name fails on format_version. The groups are
// read last, so a fault inside one shows only when the root members are in order.
std::expected<SystemBudgetTemplate, std::string> read_template(std::string_view text) {
    auto tree = json::read_tree(text);
    if (!tree) return std::unexpected(std::move(tree).error());
    if (!tree->is_object()) return std::unexpected(std::string("expected an object"));
    Json const& root = *tree;

    auto version = json::signed_member(root, "format_version", 32, Presence::Required);
    if (!version) return std::unexpected(std::move(version).error());
    auto id = json::text_member(root, "id", Presence::Optional);
    if (!id) return std::unexpected(std::move(id).error());
    auto name = json::text_member(root, "name", Presence::Required);
    if (!name) return std::unexpected(std::move(name).error());
    auto description = json::text_member(root, "description", Presence::Optional);
    if (!description) return std::unexpected(std::move(description).error());
    auto groups = json::array_member(root, "groups");
    if (!groups) return std::unexpected(std::move(groups).error());

    SystemBudgetTemplate document;
    // The member was read with a width of 32, so this narrowing keeps the value.
    document.format_version = static_cast<std::int32_t>(**version);
    document.id = std::move(*id);
    document.name = std::move(**name);
    document.description = std::move(*description);
    document.groups.reserve((*groups)->size());
    // The loop refers to elements inside tree, which must stay alive until the last group has been
    // read.
    for (Json const& each : **groups) {
        auto group = read_group(each);
        if (!group) return std::unexpected(std::move(group).error());
        document.groups.push_back(std::move(*group));
    }
    return document;
}

OrderedJson SystemTemplateSummary::to_json() const {
    OrderedJson object;
    object["id"] = id;
    object["name"] = name;
    object["description"] = optional_json(description);
    return object;
}

OrderedJson SystemTemplateDetail::to_json() const {
    OrderedJson object;
    object["id"] = id;
    object["name"] = name;
    object["description"] = optional_json(description);
    object["groups"] = groups_json(groups);
    return object;
}

// The braces fill the result by position. The id and the name are both strings, so swapping them,
// or reordering the members of the struct, would still compile and give wrong output.
SystemTemplateSummary summary_of(SystemBudgetTemplate const& document) {
    return {document.id.value_or(""), document.name, document.description};
}

// The groups are copied, so the detail stays valid after the document is gone.
SystemTemplateDetail detail_of(SystemBudgetTemplate const& document) {
    return {document.id.value_or(""), document.name, document.description, document.groups};
}

OrderedJson TemplateApplyResult::to_json() const {
    OrderedJson object;
    object["groups_created"] = groups_created;
    object["categories_created"] = categories_created;
    object["skipped_groups"] = skipped_groups;
    return object;
}

// Only the ends are trimmed; white space inside the name still counts. "  Rent / Mortgage "
// becomes "rent / mortgage", but "Rent/Mortgage" becomes "rent/mortgage" and does not match it.
std::string normalised_name(std::string_view name) { return text::to_lower_full(text::trim_white_space(name)); }

} // namespace lodra::budget
