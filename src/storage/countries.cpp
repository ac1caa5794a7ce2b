/*
 * Turns the embedded country JSON into a list in memory and answers lookups from it. Parsing waits
 * for the first access, and the free functions share one catalog. The reading helpers throw
 * ShapeError at the first problem, which parse_iso3166 turns into an error value. A failed load is
 * logged and leaves the list empty, so callers see no countries rather than an error.
 */
#include "storage/countries.hpp"

#include <fmt/format.h>

#include "core/json.hpp"
#include "core/logging.hpp"
#include "storage/iso3166_data.hpp"

namespace lodra::storage::countries {

namespace {

constexpr std::string_view kLogTarget = "lodra_lib::profile_store";
constexpr int kNestingLimit = 128;

// A structural problem found while reading: the parse error text.
struct ShapeError {
    std::string text;
};

// Refuses what the DOM alone cannot show: nesting beyond the limit and a
// second "countries" member of the top-level object (a DOM keeps only the
// last of two equal keys).
class ParseGuard {
public:
    // Called by the parser as it reads, so a refusal stops the parse midway by throwing. Returning
    // false instead would silently drop the value from the DOM.
    bool operator()(int depth, Json::parse_event_t event, Json& parsed) {
        using Event = Json::parse_event_t;
        // depth counts the containers already open: the outermost starts at 0, so 127 nested
        // levels pass and the 128th, at depth 127, is refused.
        if ((event == Event::object_start || event == Event::array_start) && depth + 1 >= kNestingLimit)
            throw ShapeError{"recursion limit exceeded"};
        // Keys of the top-level object are reported at depth 1.
        if (event == Event::key && depth == 1 && parsed == "countries" && ++countries_keys_ > 1)
            throw ShapeError{"duplicate field `countries`"};
        return true;
    }

private:
    // Keeps counting for the guard's whole life, so each parse needs a new guard.
    int countries_keys_ = 0;
};

// The reference points into the parsed DOM and is valid only while that lives; the readers copy
// the text into their own strings.
std::string const& required_text(Json const& object, char const* key, std::string_view record) {
    auto const found = object.find(key);
    if (found == object.end()) throw ShapeError{fmt::format("missing field `{}` in a {}", key, record)};
    if (!found->is_string())
        throw ShapeError{fmt::format("invalid type for `{}` in a {}: expected a string", key, record)};
    return found->get_ref<std::string const&>();
}

// Absent and null both give none.
std::optional<std::string> optional_text(Json const& object, char const* key, std::string_view record) {
    auto const found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string())
        throw ShapeError{fmt::format("invalid type for `{}` in a {}: expected a string or null", key, record)};
    return found->get<std::string>();
}

// Runs before the member lookups, so a record of the wrong type is reported as such and not as a
// missing field.
Json const& required_object(Json const& value, std::string_view record) {
    if (!value.is_object()) throw ShapeError{fmt::format("invalid type for a {}: expected an object", record)};
    return value;
}

Subdivision read_subdivision(Json const& value) {
    auto const& object = required_object(value, "subdivision");
    return Subdivision{.code = required_text(object, "code", "subdivision"),
                       .name_en = required_text(object, "name_en", "subdivision"),
                       .name_fr = optional_text(object, "name_fr", "subdivision")};
}

CountryEntry read_country(Json const& value) {
    auto const& object = required_object(value, "country");
    CountryEntry country{.code = required_text(object, "code", "country"),
                         .name_en = required_text(object, "name_en", "country"),
                         .name_fr = optional_text(object, "name_fr", "country"),
                         .subdivisions = {}};
    // An absent member leaves the list empty, but an explicit null is refused, unlike for name_fr.
    if (auto const found = object.find("subdivisions"); found != object.end()) {
        if (!found->is_array()) throw ShapeError{"invalid type for `subdivisions` in a country: expected a sequence"};
        country.subdivisions.reserve(found->size());
        for (auto const& subdivision : *found) country.subdivisions.push_back(read_subdivision(subdivision));
    }
    return country;
}

} // namespace

// One bad record rejects the whole document. Unknown members are ignored, and an empty countries
// array succeeds with an empty list.
std::expected<std::vector<CountryEntry>, std::string> parse_iso3166(std::string_view document) {
    try {
        ParseGuard guard;
        // Strict parsing: only JSON white space (space, tab, LF, CR) may
        // follow the top-level value.
        Json const root = Json::parse(document.begin(), document.end(), std::ref(guard));
        auto const& top = required_object(root, "document");
        auto const found = top.find("countries");
        if (found == top.end()) return std::unexpected("missing field `countries`");
        if (!found->is_array()) return std::unexpected("invalid type for `countries`: expected a sequence");

        std::vector<CountryEntry> countries;
        countries.reserve(found->size());
        for (auto const& country : *found) countries.push_back(read_country(country));
        return countries;
    } catch (ShapeError const& error) {
        return std::unexpected(error.text);
    } catch (Json::exception const& error) {
        return std::unexpected(std::string(error.what()));
    }
}

std::vector<CountryEntry> const& CountryCatalog::countries() const {
    // Concurrent first callers wait here for one parse. A parse error still returns normally,
    // which sets the flag, so the load is not retried.
    std::call_once(loaded_, [this] {
        auto parsed = parse_iso3166(document_);
        if (parsed) {
            countries_ = std::move(*parsed);
        } else {
            log::error(kLogTarget, "Failed to parse bundled iso3166.json: {}", parsed.error());
        }
    });
    return countries_;
}

// Compares codes exactly, case included, in document order, so the first of equal codes wins. The
// pointer refers into the catalog's own list and must not outlive it.
CountryEntry const* CountryCatalog::find_country(std::string_view code) const {
    for (auto const& country : countries())
        if (country.code == code) return &country;
    return nullptr;
}

CountryCatalog const& builtin_catalog() {
    // Constructed once on the first call, even with several threads; parsing is left to
    // countries().
    static CountryCatalog const catalog(embedded_iso3166_json());
    return catalog;
}

std::vector<CountryEntry> const& countries() { return builtin_catalog().countries(); }

CountryEntry const* find_country(std::string_view code) { return builtin_catalog().find_country(code); }

} // namespace lodra::storage::countries
