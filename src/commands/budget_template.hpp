// The budget template commands: the built-in template list and detail (no
// database, no lock, so they work before any profile is open), applying the
// built-in template with edited targets, and the template file export and
// import through the desktop's file dialogs.
//
// Export reads the budget under the DbState lock and releases it before its
// dialog opens, so other commands run while the person chooses a file; import
// takes the lock only after its dialog has closed, and holds it while it
// reads, applies and audits.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "budget/template.hpp"
#include "commands/host.hpp"
#include "core/error.hpp"
#include "storage/db_state.hpp"

namespace lodra::commands {
class Registry;
void register_budget_template_commands(Registry& registry);
} // namespace lodra::commands

namespace lodra::commands::budget_template {

inline constexpr std::string_view kLogTarget = "lodra_lib::commands::budget_template";
inline constexpr char const* kFilterName = "Lodra Budget Template";
inline constexpr char const* kFilterExtension = "json";

struct TemplateExportResult {
    std::string path;
    OrderedJson to_json() const;
};

Result<std::vector<lodra::budget::SystemTemplateSummary>> list_system_templates();
Result<lodra::budget::SystemTemplateDetail> get_system_template_detail(std::string template_id);
Result<lodra::budget::TemplateApplyResult>
apply_system_template(storage::DbState& state, std::string template_id,
                      std::optional<std::vector<lodra::budget::TemplateTargetOverride>> overrides);
Result<std::optional<TemplateExportResult>> export_budget_template(Host& host);
Result<std::optional<lodra::budget::TemplateApplyResult>> import_budget_template(Host& host);

// The suggested name of an export made today (local date).
std::string suggested_export_name();

} // namespace lodra::commands::budget_template
