#include "core/json.hpp"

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
} // namespace

std::expected<std::string, std::string> to_compact(OrderedJson const& value) { return dump_compact(value); }

std::expected<std::string, std::string> to_compact(Json const& value) { return dump_compact(value); }

std::string quote(std::string_view text) {
    return Json(std::string(text)).dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

} // namespace lodra::json
