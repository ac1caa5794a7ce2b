// The argument payload of a command call as the shell delivers it: normally a
// JSON value (an object keyed by snake_case parameter names), or raw bytes,
// which no command of this program accepts.
#pragma once

#include <cstddef>
#include <variant>
#include <vector>

#include "core/json.hpp"

namespace lodra::commands {

struct Payload {
    std::variant<Json, std::vector<std::byte>> value;

    Payload() : value(Json::object()) {}
    Payload(Json json) : value(std::move(json)) {} // NOLINT: implicit on purpose
    static Payload bytes(std::vector<std::byte> raw) {
        Payload payload;
        payload.value = std::move(raw);
        return payload;
    }

    bool is_bytes() const { return std::holds_alternative<std::vector<std::byte>>(value); }
    // The JSON value; only meaningful when !is_bytes().
    Json const& json() const { return std::get<Json>(value); }
};

} // namespace lodra::commands
