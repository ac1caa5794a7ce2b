/*
 * Serves the starter templates and moves budgets in and out of template files. Listing and detail
 * read the built-in set alone; applying looks the template up there, lays the edited targets over
 * it and hands the result to db::budget_template under the DbState lock. Export turns the budget
 * into bytes, asks for a path and then writes, while import asks for a path first, then reads and
 * applies in one locked step. A cancelled dialog ends either one as a success with an empty
 * result.
 */
#include "commands/budget_template.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "budget/template_defaults.hpp"
#include "commands/registry.hpp"
#include "commands/states.hpp"
#include "core/dates.hpp"
#include "core/logging.hpp"
#include "core/text.hpp"
#include "db/budget_template.hpp"
#include "platform/dialogs.hpp"

namespace lodra::commands {

void register_budget_template_commands(Registry& registry) {
    using namespace commands::budget_template;
    registry.sync("list_system_templates", &list_system_templates);
    registry.sync("get_system_template_detail", &get_system_template_detail, Arg<std::string>{"template_id"});
    registry.sync("apply_system_template", &apply_system_template, State<storage::DbState>{"state"},
                  Arg<std::string>{"template_id"},
                  Arg<std::optional<std::vector<lodra::budget::TemplateTargetOverride>>>{"overrides"});
    // The two file commands are async because they wait on a dialog for as long as the person
    // takes; they receive the host itself, from which they look up the state and the dialogs.
    registry.async("export_budget_template", &export_budget_template, App{"app_handle"});
    registry.async("import_budget_template", &import_budget_template, App{"app_handle"});
}

} // namespace lodra::commands

namespace lodra::commands::budget_template {

namespace fs = std::filesystem;
namespace defaults = lodra::budget::template_defaults;

namespace {

AppError unavailable_template_error() {
    return AppError::validation("That starter template is not available.", "template_id");
}

// A host without dialogs (a console run, a test) cannot ask for a file.
Result<std::shared_ptr<platform::DialogService>> dialogs_of(Host& host) {
    return require_state<platform::DialogService>(host, AppError::file("No file dialog is available"));
}

std::vector<platform::FileFilter> template_filters() { return {{kFilterName, {kFilterExtension}}}; }

AppError write_failure(int error_number) {
    return AppError::file("Failed to write template file: " + std::string(std::strerror(error_number)));
}

// The bytes as produced: no byte order mark, no final newline. Written in
// place at the chosen path: the person picked that file to be replaced.
// Opened without waiting, so a named pipe nobody reads fails at once instead
// of holding the worker forever.
Result<void> write_template_file(fs::path const& path, std::string const& bytes) {
    // An existing file is emptied by the open. The mode 0666 applies only to a new file and is
    // narrowed by the process umask, for example to 0644 under umask 022.
    int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return fail(write_failure(errno));
    std::size_t written = 0;
    // A write may take fewer bytes than asked: if 4096 of 10000 go out, the next round starts at
    // offset 4096 with 5904 left. Empty bytes skip the loop and leave an empty file.
    while (written < bytes.size()) {
        auto const count = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            // errno is saved before close can overwrite it; a write that returns 0 sets no errno,
            // so EIO stands in for it.
            int const error_number = count < 0 ? errno : EIO;
            ::close(fd);
            return fail(write_failure(error_number));
        }
        written += static_cast<std::size_t>(count);
    }
    // Some file systems report a failed write only at close, so success is not claimed before it.
    if (::close(fd) != 0) return fail(write_failure(errno));
    return {};
}

} // namespace

OrderedJson TemplateExportResult::to_json() const {
    OrderedJson object;
    object["path"] = path;
    return object;
}

std::string suggested_export_name() {
    return db::budget_template::export_file_name("My Budget", dates::format_iso_date(dates::today_local()));
}

Result<std::vector<lodra::budget::SystemTemplateSummary>> list_system_templates() {
    std::vector<lodra::budget::SystemTemplateSummary> list;
    for (auto const& each : defaults::system_templates()) list.push_back(lodra::budget::summary_of(each));
    return list;
}

Result<lodra::budget::SystemTemplateDetail> get_system_template_detail(std::string template_id) {
    auto const* found = defaults::find_system_template(template_id);
    if (found == nullptr) {
        log::warn(kLogTarget, "Unknown system template detail requested: {}", template_id);
        return fail(unavailable_template_error());
    }
    return lodra::budget::detail_of(*found);
}

Result<lodra::budget::TemplateApplyResult>
apply_system_template(storage::DbState& state, std::string template_id,
                      std::optional<std::vector<lodra::budget::TemplateTargetOverride>> overrides) {
    // The id and the overrides are checked before the lock, so the answer
    // is the same whether or not a profile is open.
    auto const* found = defaults::find_system_template(template_id);
    if (found == nullptr) {
        log::warn(kLogTarget, "Unknown system template id requested: {}", template_id);
        return fail(unavailable_template_error());
    }
    std::optional<lodra::budget::SystemBudgetTemplate> edited;
    // Absent and empty overrides mean the same: the built-in template is applied as it is.
    // Otherwise edited holds a separate result, declared outside the if because document refers to
    // it until with_database returns.
    if (overrides && !overrides->empty()) edited = TRY(defaults::apply_target_overrides(*found, *overrides));
    auto const& document = edited ? *edited : *found;

    return state.with_database([&](db::Connection& connection) {
        return db::budget_template::apply_template(connection, document, db::budget_template::kSourceSystem);
    });
}

Result<std::optional<TemplateExportResult>> export_budget_template(Host& host) {
    auto state = TRY(require_state<storage::DbState>(host));
    // The bytes are built before the dialog opens, so the file holds the budget as it was then,
    // and a failed build ends the command without asking for a file.
    auto const bytes = TRY(state->with_database(
        [](db::Connection& connection) { return db::budget_template::build_export_template(connection); }));
    // The lock is released here: nobody waits while the dialog is open.
    auto dialogs = TRY(dialogs_of(host));
    auto const chosen = dialogs->pick_file_to_save(template_filters(), suggested_export_name());
    if (!chosen) return std::nullopt;

    auto const path = db::budget_template::ensure_json_extension(*chosen);
    TRY(write_template_file(path, bytes));
    // A path on this platform is raw bytes and need not be UTF-8, so the cleaned text serves the
    // log and the reply, while the file itself was opened by the native path.
    auto path_text = text::to_valid_utf8(path.native());
    log::info(kLogTarget, "Budget template exported to {}", path_text);
    return TemplateExportResult{std::move(path_text)};
}

Result<std::optional<lodra::budget::TemplateApplyResult>> import_budget_template(Host& host) {
    auto dialogs = TRY(dialogs_of(host));
    auto const chosen = dialogs->pick_file_to_open(template_filters());
    if (!chosen) return std::nullopt;

    auto state = TRY(require_state<storage::DbState>(host));
    auto result = TRY(state->with_database(
        [&](db::Connection& connection) { return db::budget_template::read_template_file(connection, *chosen); }));
    log::info(kLogTarget, "Budget template imported: {} groups, {} categories, {} skipped", result.groups_created,
              result.categories_created, result.skipped_groups.size());
    return result;
}

} // namespace lodra::commands::budget_template
