// The manifest of every command the page can invoke: its name, whether it runs
// on the delivering thread (sync) or as a task (async), its parameters in the
// order the adapter obtains them, and the form of its success reply. It lists
// every command of the contract, also those whose bodies are not built yet.
//
// Who reads it: nothing in the running program. Dispatch goes through the
// registry's rows (commands/registry.hpp), each declared by its command area
// with its own parameter descriptors. The manifest is the contract those rows
// are held to:
//   - the tests check every registered row against its entry (shape, and the
//     keys and kinds of its parameters in order), which decides the first
//     refusal a call gets; tests/support/manifest_check.hpp is the one check;
//   - lodra_print_manifest (tools/print_manifest.cpp) prints it as JSON at
//     build time, and web/scripts/generate-commands.mjs turns that JSON into
//     the page's typed command table, web/src/commands.generated.ts.
//
// Kind words name what a parameter is; the registry derives the same words
// from each row's C++ parameter types (KindWord in commands/registry.hpp):
//   - managed states and the handle: "DbState", "AiState", "AuthListenerState",
//     "AppHandle" (never read from the payload; the key only names them);
//   - scalars: "string", "bool", "i64", "i32", "u32", "usize", "json" (any
//     JSON value, null included);
//   - "Option<K>" (absent or null gives no value), "Vec<K>", and record or
//     enumeration names such as "AddMaintenanceTaskInput" or "LoginIntent".
// Reply words use the same spelling; "null" is the reply of a body that gives
// nothing on success.
#pragma once

#include <span>
#include <string_view>

namespace lodra::commands {

// How a command runs: answered on the thread that delivered the call (Sync)
// or moved to the host's task pool and answered there (Async). Manifest
// entries and registry rows both carry it.
enum class Shape { Sync, Async };

} // namespace lodra::commands

namespace lodra::commands::manifest {

struct Param {
    std::string_view key;
    std::string_view kind;
};

struct Entry {
    std::string_view name;
    Shape shape;
    std::span<Param const> params; // in the order the adapter obtains them
    std::string_view reply;
    // The command area that owns the command ("budget", "vehicles", ...);
    // lets the registry be checked area by area.
    std::string_view area;
};

// All registered commands, sorted by name (byte-wise), each name once.
std::span<Entry const> entries();

// The entry whose name equals `name` exactly (case-sensitive, no trimming),
// or nullptr.
Entry const* find(std::string_view name);

} // namespace lodra::commands::manifest
