/*
 * Turns template documents into budget groups and categories, and the live budget back into a
 * document. An import flows from read_file_bytes through parse_template_bytes to apply_template,
 * which validates before it opens its transaction and writes the audit row once that transaction
 * has ended. An export runs the other way: export_document gathers the live rows, and
 * build_export_template puts them through the same validate_template that an import must pass.
 * Names are judged in trimmed form, so each path that stores or exports one trims it again. The
 * two path helpers at the end touch neither the database nor the disk.
 */
#include "db/budget_template.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "core/atomic_json.hpp"
#include "core/full_case.hpp"
#include "core/logging.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "db/audit.hpp"
#include "db/budget.hpp"

namespace lodra::db::budget_template {

namespace {

using lodra::budget::SystemBudgetTemplate;
using lodra::budget::TemplateApplyResult;

// The name stored inside the exported document; export_file_name works from whatever name its
// caller passes.
constexpr char const* kExportName = "My Budget";
constexpr char const* kReadFailurePrefix = "Failed to read template file: ";

// The limit counts scalar values after trimming, not bytes: 100 times "é" is 200 bytes in UTF-8
// and still passes, also with spaces around it. A name of white space alone is refused. The
// argument itself is left untrimmed, so a caller that stores the name has to trim it.
bool valid_name(std::string_view name) {
    auto const trimmed = text::trim_white_space(name);
    return !trimmed.empty() && text::count_scalar_values(trimmed) <= kMaxNameScalarValues;
}

// A missing target is valid, and so is 0; stored_target later turns both into the default.
bool valid_category(lodra::budget::TemplateCategoryDef const& category) {
    if (!valid_name(category.name)) return false;
    if (!category.target_cents) return true;
    return *category.target_cents >= 0 && *category.target_cents <= kMaxTargetCents;
}

// The target a template category is created with.
std::int64_t stored_target(std::optional<std::int64_t> suggested) {
    // A target of 2500 stays 2500, while 0 and an absent one both become 100 cents.
    return suggested && *suggested > 0 ? *suggested : kDefaultTargetCents;
}

std::string audit_value(SystemBudgetTemplate const& document, std::string_view source, std::int32_t groups_created,
                        std::int32_t categories_created) {
    // Members in alphabetical order, as the audit readers expect.
    OrderedJson value;
    value["categories"] = categories_created;
    value["groups"] = groups_created;
    value["source"] = std::string(source);
    // A document without an id still gets the member, as JSON null, so the value has the same four
    // keys for every apply.
    value["template_id"] = document.id ? OrderedJson(*document.id) : OrderedJson(nullptr);
    // If serialization fails, the text "null" takes its place and the audit row can still be
    // written.
    return json::to_compact(value).value_or("null");
}

// The active groups, each with its active categories (names trimmed), in
// position order; groups without a category left out.
Result<SystemBudgetTemplate> export_document(Connection& connection) {
    // Group order comes from list_groups. Categories arrive sorted by group id and then position,
    // so picking out one group's entries below keeps their position order even where group ids and
    // group positions disagree.
    auto const groups = TRY(db::budget::list_groups(connection));
    auto const categories = TRY(db::budget::list_all_categories(connection));
    SystemBudgetTemplate document{
        .format_version = 1, .id = std::nullopt, .name = kExportName, .description = {}, .groups = {}};
    for (auto const& group : groups) {
        lodra::budget::TemplateGroupDef entry{std::string(text::trim_white_space(group.name)), {}};
        // Targets are left out on purpose: each exported category carries nullopt, so a budget's
        // amounts are not shared, and importing the file creates its categories with the default
        // target.
        for (auto const& category : categories)
            if (category.group_id == group.id)
                entry.categories.push_back({std::string(text::trim_white_space(category.name)), std::nullopt});
        if (!entry.categories.empty()) document.groups.push_back(std::move(entry));
    }
    return document;
}

// Compares the last five bytes with ".json", folding only A to Z: "Plan.JSON" matches, "plan.jso"
// does not. The size test keeps the substr offset from wrapping below zero on short names.
bool ends_with_json_ignoring_ascii_case(std::string const& name) {
    if (name.size() < 5) return false;
    auto const tail = name.substr(name.size() - 5);
    for (std::size_t index = 0; index < 5; ++index) {
        char letter = tail[index];
        if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
        if (letter != ".json"[index]) return false;
    }
    return true;
}

// The file's bytes, at most one more than the limit so that a file that
// grew after its size was read is still refused. Devices and pipes report
// size 0 and may never end or never answer, so only regular files are read.
Result<std::string> read_file_bytes(std::filesystem::path const& path) {
    auto file = files::open_regular_file(path);
    if (!file) {
        // A directory or device gets the general template error; other open failures keep the
        // system's reason in the message.
        if (file.error().error_number == files::FileRefusal::kNotRegular) return fail(invalid_template_error());
        return fail(AppError::file(kReadFailurePrefix + file.error().text));
    }
    struct stat status {};
    // The size is asked of the open descriptor, not the path, so it describes the very file that
    // is read below even if the path is replaced meanwhile.
    if (::fstat(file->fd(), &status) != 0)
        return fail(AppError::file(kReadFailurePrefix + std::string(std::strerror(errno))));
    if (static_cast<std::uint64_t>(status.st_size) > kMaxTemplateFileBytes) return fail(invalid_template_error());

    // The extra byte tells a file of exactly 1,048,576 bytes, which is accepted, from a longer one
    // cut off at the limit.
    auto bytes = files::read_up_to(*file, kMaxTemplateFileBytes + 1);
    if (!bytes) return fail(AppError::file(kReadFailurePrefix + bytes.error()));
    if (bytes->size() > kMaxTemplateFileBytes) return fail(invalid_template_error());
    return std::string(reinterpret_cast<char const*>(bytes->data()), bytes->size());
}

} // namespace

AppError invalid_template_error() { return AppError::file("This file is not a valid Lodra budget template."); }

// Versions are tested before content, so a version 2 document without groups is reported as too
// new, while version 0 gets the general error.
Result<void> validate_template(SystemBudgetTemplate const& document) {
    if (document.format_version > 1)
        return fail(AppError::file("This template was created with a newer version of Lodra. Please update the app."));
    if (document.format_version != 1) return fail(invalid_template_error());
    if (document.groups.empty()) return fail(invalid_template_error());
    std::size_t categories = 0;
    for (auto const& group : document.groups) {
        if (!valid_name(group.name) || group.categories.empty()) return fail(invalid_template_error());
        for (auto const& category : group.categories)
            if (!valid_category(category)) return fail(invalid_template_error());
        categories += group.categories.size();
    }
    // The limit is on the sum over all groups: 60 and 41 categories make 101 and are refused. As
    // each group needs a category, it also caps the groups at 100.
    if (categories > kMaxCategories) return fail(invalid_template_error());
    return {};
}

Result<TemplateApplyResult> apply_template(Connection& connection, SystemBudgetTemplate const& document,
                                           std::string_view source) {
    TRY(validate_template(document));
    TemplateApplyResult result;
    {
        // The block ends the transaction before the audit row is written. A TRY that returns early
        // leaves without reaching the commit, so a failure at the last category gives up the
        // groups created before it too.
        auto transaction = TRY(Transaction::begin(connection));
        // Soft-deleted groups take no name: a template may recreate them.
        std::unordered_set<std::string> taken;
        // These keys are compared with the lowercased, trimmed template names below, so both sides
        // must fold a name alike or a duplicate group would be created.
        for (auto const& group : TRY(db::budget::list_groups(connection)))
            taken.insert(lodra::budget::normalised_name(group.name));

        for (auto const& group : document.groups) {
            auto const trimmed = text::trim_white_space(group.name);
            // A skipped group's categories are not merged into the existing one.
            if (!taken.insert(text::to_lower_full(trimmed)).second) {
                result.skipped_groups.emplace_back(trimmed);
                continue;
            }
            auto const created = TRY(db::budget::create_group(connection, trimmed));
            ++result.groups_created;
            for (auto const& category : group.categories) {
                TRY(db::budget::create_category(connection, created.id, text::trim_white_space(category.name),
                                                stored_target(category.target_cents)));
                ++result.categories_created;
            }
        }
        TRY(transaction.commit());
    }
    // Reached even when every group was skipped; the audit row then records 0 groups and 0
    // categories.
    record_template_applied(connection, document, source, result.groups_created, result.categories_created);
    return result;
}

void record_template_applied(Connection& connection, SystemBudgetTemplate const& document, std::string_view source,
                             std::int32_t groups_created, std::int32_t categories_created) {
    auto const written = db::audit::record_change(connection, "budget_template", 0, "apply", std::nullopt,
                                                  audit_value(document, source, groups_created, categories_created));
    if (!written) log::error(kLogTarget, "Failed to write audit log: {}", written.error().display());
}

Result<std::string> build_export_template(Connection& connection) {
    auto const document = TRY(export_document(connection));
    // Tested ahead of validate_template, which would also refuse an empty document but with the
    // general error. Groups without live categories were already dropped, so a budget of empty
    // groups ends here.
    if (document.groups.empty())
        return fail(AppError::file("There is nothing to export yet. Create at least one budget category first."));
    // Running the import's rules here keeps an export from producing a file that apply_template
    // would refuse. The broken rule goes to the log, and the user gets the text about limits.
    if (auto valid = validate_template(document); !valid) {
        log::warn(kLogTarget, "Budget is not exportable as a template: {}", valid.error().display());
        return fail(AppError::file("Your budget is too large to share as a template. Templates support at most 100 "
                                   "categories, each with a name of 100 characters or less."));
    }
    auto text = json::to_pretty(document.to_json());
    if (!text) return fail(AppError::file("Failed to serialize template: " + text.error()));
    return std::move(*text);
}

// Works byte by byte: any run of other bytes becomes one hyphen, and the bytes of a non-ASCII
// letter count as such. "My Budget" gives "my-budget", and "Café & Bar!" gives "caf-bar".
std::string export_file_name(std::string_view template_name, std::string_view date_text) {
    auto const lower = text::to_lower_full(template_name);
    std::string slug;
    bool pending_hyphen = false;
    for (char const letter : lower) {
        bool const kept =
            (letter >= 'a' && letter <= 'z') || (letter >= '0' && letter <= '9') || (letter >= 'A' && letter <= 'Z');
        if (!kept) {
            pending_hyphen = true;
            continue;
        }
        // Hyphens at either end are dropped, so one is only written between
        // two kept characters.
        if (pending_hyphen && !slug.empty()) slug += '-';
        pending_hyphen = false;
        slug += letter;
    }
    // A name without a single ASCII letter or digit, or an empty one, would otherwise leave two
    // hyphens in a row before the date.
    if (slug.empty()) slug = "budget";
    return "budget-template-" + slug + "-" + std::string(date_text) + ".json";
}

std::filesystem::path ensure_json_extension(std::filesystem::path const& chosen) {
    if (ends_with_json_ignoring_ascii_case(chosen.filename().native())) return chosen;
    // Appends instead of replacing an extension, so "plan.v2" becomes "plan.v2.json" and keeps its
    // "v2".
    auto with_extension = chosen;
    with_extension += ".json";
    return with_extension;
}

// The result is parsed but not validated: version, names, targets and counts are first tested in
// apply_template.
Result<SystemBudgetTemplate> parse_template_bytes(std::string_view bytes) {
    if (!text::is_valid_utf8(bytes)) return fail(invalid_template_error());
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    while (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
    auto document = lodra::budget::read_template(bytes);
    if (!document) {
        log::debug(kLogTarget, "Template JSON parse failed: {}", document.error());
        return fail(invalid_template_error());
    }
    return std::move(*document);
}

// Reading and parsing finish before the connection is used, so an unreadable or malformed file
// leaves the database untouched.
Result<TemplateApplyResult> read_template_file(Connection& connection, std::filesystem::path const& path) {
    auto const bytes = TRY(read_file_bytes(path));
    auto const document = TRY(parse_template_bytes(bytes));
    return apply_template(connection, document, kSourceImport);
}

} // namespace lodra::db::budget_template
