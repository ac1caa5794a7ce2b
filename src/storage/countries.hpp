// The country and subdivision reference data that the profile form offers
// and the profile document is checked against: the built-in "iso3166.json"
// parsed into a list of countries, each with its flat list of subdivisions.
//
// States of a catalogue: not loaded, then loaded for good. The first reader
// parses the document while any other reader waits; after that the list is
// only read, without a lock. A document that does not parse is logged once
// (ERROR, target lodra_lib::profile_store) and leaves an empty list for the
// life of the catalogue: the lists are then empty and no code is found.
#pragma once

#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lodra::storage::countries {

// An ISO 3166-2 code ("CA-QC") with its names.
struct Subdivision {
    std::string code;
    std::string name_en;
    std::optional<std::string> name_fr;

    friend bool operator==(Subdivision const&, Subdivision const&) = default;
};

// An ISO 3166-1 alpha-2 code ("CA") with its names and its subdivisions of
// every level side by side, in ascending order of code.
struct CountryEntry {
    std::string code;
    std::string name_en;
    std::optional<std::string> name_fr;
    std::vector<Subdivision> subdivisions;
};

// Parses a document of the "iso3166.json" form: the "countries" member of the
// top-level object (every other member is skipped), at most 128 levels of
// nesting, nothing but JSON white space after the value. Gives the parse
// error text on failure.
std::expected<std::vector<CountryEntry>, std::string> parse_iso3166(std::string_view document);

// One document and the list parsed from it on first use.
class CountryCatalog {
public:
    // `document` must outlive the catalogue (the built-in one is static data).
    explicit CountryCatalog(std::string_view document) : document_(document) {}

    // The list, in document order; empty when the document did not parse.
    std::vector<CountryEntry> const& countries() const;

    // The first country whose code equals `code` byte for byte (case counts,
    // nothing is trimmed), or null.
    CountryEntry const* find_country(std::string_view code) const;

private:
    std::string_view document_;
    mutable std::once_flag loaded_;
    mutable std::vector<CountryEntry> countries_;
};

// The catalogue of the built-in document, for the life of the process.
CountryCatalog const& builtin_catalog();

// Shorthands on the built-in catalogue.
std::vector<CountryEntry> const& countries();
CountryEntry const* find_country(std::string_view code);

} // namespace lodra::storage::countries
