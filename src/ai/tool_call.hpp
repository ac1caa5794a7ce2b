// A tool call the model asked for in its reply: the tool's name and its
// parameters as the model wrote them (any JSON value; each tool reads what
// it needs leniently or strictly, as that tool's rules say).
#pragma once

#include <string>

#include "core/json.hpp"

namespace lodra::ai {

struct ToolCallRequest {
    std::string tool;
    Json params;
};

} // namespace lodra::ai
