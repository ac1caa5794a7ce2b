// The country and subdivision lists for the profile form: `get_countries`
// and `get_subdivisions`, both synchronous, served from the built-in
// reference data (storage/countries.hpp). Neither fails: unknown countries,
// and a reference list that did not parse, give empty lists.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "storage/countries.hpp"

namespace lodra::commands {

class Registry;

// One item of either list: {"code", "name_en", "name_fr"} in that order,
// "name_fr" null when the data has no French name. The one writer of both
// replies.
struct CodeAndNames {
    std::string code;
    std::string name_en;
    std::optional<std::string> name_fr;

    OrderedJson to_json() const;
};

// The element of the `get_countries` reply.
using CountrySummary = CodeAndNames;

// Every country of the catalogue, in its order (ascending code).
std::vector<CountrySummary> country_summaries(storage::countries::CountryCatalog const& catalog);

// The subdivisions of the country whose code equals `country_code` after
// trimming Unicode white space at both ends (case counts); empty for an
// unknown country or one without subdivisions.
std::vector<CodeAndNames> subdivisions_of(storage::countries::CountryCatalog const& catalog,
                                          std::string_view country_code);

// The command bodies, on the built-in catalogue.
Result<std::vector<CountrySummary>> get_countries();
Result<std::vector<CodeAndNames>> get_subdivisions(std::string const& country_code);

void register_country_commands(Registry& registry);

} // namespace lodra::commands
