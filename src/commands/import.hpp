// The statement import: "import_cc_statement" has the AI read a statement
// file and hands the transactions it found to the page through events;
// "confirm_import" stores the rows the user kept and learns which merchant
// goes with which category. The statement files themselves are
// commands/import_files.hpp, the row dates commands/import_dates.hpp, the
// reading of the model's reply ai/cc_parser.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ai/ai_state.hpp"
#include "commands/host.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "core/record.hpp"
#include "storage/db_state.hpp"

namespace lodra::commands {
class Registry;
// validate_cc_file, save_import_clipboard_image, import_cc_statement,
// confirm_import, generate_trends_insight and generate_project_advice.
void register_import_commands(Registry& registry);
} // namespace lodra::commands

namespace lodra::commands::import {

// A merchant key shorter than this many bytes (trimmed) teaches no hint.
inline constexpr std::size_t kMinHintMerchantBytes = 3;

// One reviewed row the user kept.
struct ConfirmTransaction {
    std::string merchant;
    std::int64_t amount_cents = 0;
    std::int64_t budget_category_id = 0;
    std::string date; // any form parse_statement_date reads
    // The category the AI suggested for the row, when it suggested one.
    std::optional<std::int64_t> original_suggested_category_id;
};

struct ImportConfirmResult {
    std::uint64_t imported_count = 0;
    OrderedJson to_json() const;
};

// The merchant key a hint is stored under: trimmed, full Unicode lower case,
// trimmed again.
std::string merchant_key(std::string_view merchant);

inline constexpr char const* kProgressEvent = "import:progress";
inline constexpr char const* kCompleteEvent = "import:complete";
inline constexpr char const* kErrorEvent = "import:error";

// "import_cc_statement": reads the statement at `file_path` with the AI and
// reports through the three events; null on success. The DbState lock is
// taken twice, briefly (the prompt's data; the duplicate test), the AI
// state's only to copy the handle; none is held during the file read or
// the model call. Both holds are of the profile active at the start: a
// switch meanwhile ends the import with AiService
// kAssistantProfileChangedMessage. A failure before the reply is read, or
// that switch, emits "import:error" and is returned; a duplicate test that
// fails otherwise only leaves no duplicates.
Result<void> import_cc_statement(Host& host, storage::DbState& state, std::string file_path);

// "confirm_import", under one hold of the DbState lock: every date read
// first (the first bad one refuses the call), then every row checked in
// order ("Row N: ..."), then the rows stored in one transaction with the
// batch's digest. Once they are committed the call succeeds: the hints are
// learned in one more transaction (a failing row is logged at WARN) and the
// audit row's failure is logged at ERROR. The batch confirmed last, sent
// again (its answer lost to a crash after the commit), stores nothing and
// answers its count; any other batch is stored whole, rows that look like
// earlier ones included.
Result<ImportConfirmResult> confirm_import(storage::DbState& state, std::vector<ConfirmTransaction> transactions);

} // namespace lodra::commands::import

namespace lodra {
template <>
struct RecordTraits<commands::import::ConfirmTransaction> {
    using Row = commands::import::ConfirmTransaction;
    static constexpr std::string_view name = "ConfirmTransaction";
    static constexpr auto fields =
        std::make_tuple(field("merchant", &Row::merchant), field("amount_cents", &Row::amount_cents),
                        field("budget_category_id", &Row::budget_category_id), field("date", &Row::date),
                        field("original_suggested_category_id", &Row::original_suggested_category_id));
};
} // namespace lodra
