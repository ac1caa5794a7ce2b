// The atomic JSON writer: every JSON document the program keeps in the
// application-data folder (the profile registry, the label counter, profile
// documents, caches) is written through it.
//
// Guarantees:
//   1. The target is never written in place. The bytes go to "<name>.json.tmp"
//      beside it, which is flushed to stable storage and then renamed over
//      the target; the folder is flushed after the rename. A reader, or the
//      next start after a power loss, therefore sees either the whole old
//      file or the whole new one, never an empty or torn file.
//   2. A failure while writing or renaming leaves the target unchanged (the
//      temporary file may stay behind; the next write replaces it).
//   3. The output is byte-exact pretty JSON: two spaces per level, one member
//      or element per line, `"key": value`, empty containers as [] and {},
//      minimal string escaping (quote, backslash and controls below U+0020;
//      everything else as UTF-8) and no newline after the last bracket.
//
// The writer takes no lock; callers that read, modify and write a document
// serialise themselves (the registry holds REGISTRY_LOCK).
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "core/error.hpp"
#include "core/json.hpp"

namespace lodra::json {

// The pretty text of a value (guarantee 3). Fails with the serializer's
// message for text that is not valid UTF-8.
std::expected<std::string, std::string> to_pretty(OrderedJson const& value);

// Where the bytes go before the rename: the target with its extension
// replaced by "json.tmp" ("datasets.json" -> "datasets.json.tmp").
std::filesystem::path temp_path_for(std::filesystem::path const& target);

// Writes `value` to `target` atomically. Failures, all AppError::File, in the
// order of the steps that raise them:
//   "Invalid JSON file path"                  the path names no file
//   "Failed to create parent dir: {}"
//   "Failed to serialize JSON data: {}"
//   "Failed to write JSON temp file: {}"      writing or flushing the temp file
//   "Failed to finalize JSON file: {}"        the rename or the folder flush
Result<void> write_json_atomic(std::filesystem::path const& target, OrderedJson const& value);

} // namespace lodra::json
