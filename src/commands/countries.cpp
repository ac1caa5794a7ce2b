/*
 * Copies catalogue entries into reply items for two commands. The functions that do the work take
 * the catalogue as a parameter, and the command bodies supply the built-in one. Items own their
 * strings, so a reply holds nothing that points into the catalogue.
 */
#include "commands/countries.hpp"

#include "commands/registry.hpp"
#include "core/text.hpp"

namespace lodra::commands {

OrderedJson CodeAndNames::to_json() const {
    OrderedJson object;
    object["code"] = code;
    object["name_en"] = name_en;
    // The key is written even without a French name, so every item has the same three keys. Both
    // branches are wrapped in OrderedJson to give the conditional one type.
    object["name_fr"] = name_fr ? OrderedJson(*name_fr) : OrderedJson(nullptr);
    return object;
}

std::vector<CountrySummary> country_summaries(storage::countries::CountryCatalog const& catalog) {
    auto const& countries = catalog.countries();
    std::vector<CountrySummary> summaries;
    summaries.reserve(countries.size());
    for (auto const& country : countries)
        summaries.push_back({.code = country.code, .name_en = country.name_en, .name_fr = country.name_fr});
    return summaries;
}

std::vector<CodeAndNames> subdivisions_of(storage::countries::CountryCatalog const& catalog,
                                          std::string_view country_code) {
    // " CA " finds the country with code "CA"; the null result for an unknown code becomes an
    // empty list, not an error.
    auto const* country = catalog.find_country(text::trim_white_space(country_code));
    if (country == nullptr) return {};
    std::vector<CodeAndNames> items;
    items.reserve(country->subdivisions.size());
    for (auto const& subdivision : country->subdivisions)
        items.push_back({.code = subdivision.code, .name_en = subdivision.name_en, .name_fr = subdivision.name_fr});
    return items;
}

Result<std::vector<CountrySummary>> get_countries() { return country_summaries(storage::countries::builtin_catalog()); }

Result<std::vector<CodeAndNames>> get_subdivisions(std::string const& country_code) {
    return subdivisions_of(storage::countries::builtin_catalog(), country_code);
}

void register_country_commands(Registry& registry) {
    registry.sync("get_countries", &get_countries);
    registry.sync("get_subdivisions", &get_subdivisions, Arg<std::string>{"country_code"});
}

} // namespace lodra::commands
