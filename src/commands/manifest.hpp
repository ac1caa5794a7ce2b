// The manifest of every command the page can invoke: its name, whether it runs
// on the delivering thread (sync) or as a task (async), its parameters in the
// order the adapter obtains them, and the form of its success reply.
//
// The dispatcher and the adapters are built against this table, so it is the
// one place that says which keys a command reads and in which order: the first
// parameter that fails to decode is the one reported to the page.
//
// Kind words are a Rust-like spelling that the adapters map onto decoders:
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

namespace lodra::commands::manifest {

enum class Shape { Sync, Async };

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
