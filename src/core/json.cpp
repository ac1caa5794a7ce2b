#include "core/json.hpp"

#include <fmt/format.h>

namespace lodra::json {

namespace {
template <typename Value>
std::expected<std::string, std::string> dump_compact(Value const& value) {
    // nlohmann's serializer already follows the escaping table above when
    // ensure_ascii is off: short escapes for \b \t \n \f \r, \u00xx in lower
    // case for the other control bytes, no escaping of '/' or of UTF-8.
    try {
        return value.dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::strict);
    } catch (nlohmann::json::exception const& error) {
        return std::unexpected(std::string(error.what()));
    }
}
// Thrown by the parser callback to stop at the first container past the
// limit; nlohmann's parser has no other way out of a callback.
struct TooDeep {};

bool opens_container(Json::parse_event_t event) {
    return event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
}
} // namespace

std::string nesting_refusal() { return fmt::format("nested deeper than {} levels", kMaximumNesting); }

std::expected<Json, std::string> parse_bounded(std::string_view text, Json::parser_callback_t const& observe) {
    // The callback's depth counts the containers already open around the
    // event, so a container opened at depth kMaximumNesting is one too many.
    Json::parser_callback_t const guard = [&observe](int depth, Json::parse_event_t event, Json& parsed) {
        if (opens_container(event) && static_cast<std::size_t>(depth) >= kMaximumNesting) throw TooDeep{};
        return observe ? observe(depth, event, parsed) : true;
    };
    try {
        Json document = Json::parse(text.begin(), text.end(), guard, /*allow_exceptions=*/false);
        if (document.is_discarded()) return std::unexpected(std::string("not valid JSON"));
        return document;
    } catch (TooDeep const&) {
        return std::unexpected(nesting_refusal());
    }
}

std::expected<std::string, std::string> to_compact(OrderedJson const& value) { return dump_compact(value); }

std::expected<std::string, std::string> to_compact(Json const& value) { return dump_compact(value); }

std::string quote(std::string_view text) {
    return Json(std::string(text)).dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

} // namespace lodra::json
