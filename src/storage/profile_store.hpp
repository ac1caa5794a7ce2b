// The profile documents of signed-in accounts: one small JSON file per
// account in the folder "profiles" of the application-data folder, named by
// the account identifier ("<sub>.json"), holding the person's name, date of
// birth, income bracket with its currency, and country and subdivision.
//
// Documents belong to the account, not to a registry profile: which profile
// is active plays no part, and nothing here touches the database state.
//
// Files in the folder, per account:
//   <sub>.json           the document, written only by the atomic JSON writer
//   <sub>.json.tmp       the writer's temporary file while a save runs
//   <sub>.json.corrupt   the last document that did not parse, moved aside
//
// Guarantees:
//   1. The account identifier is checked (validate_account_id) before it is
//      used in any file name, so no identifier reaches outside the folder.
//   2. Reading is strict in form and lenient in content: exact keys, no
//      duplicate keys, required keys present, values of the right JSON type,
//      UTF-8 text, nothing but JSON white space after the object; unknown
//      keys are skipped. A document that breaks this is moved aside and
//      reads as none; one of another schema version or another account
//      reads as none and stays where it is. Neither is an error.
//   3. A save checks every value before it creates, moves or writes
//      anything, and replaces the document only by the writer's final
//      rename: after a failure the previous document is still in place.
//   4. Operations on one account's document in one folder are serialised by
//      a lock of that document, so two saves never share the temporary file
//      and a reader never moves aside a document that a save just wrote.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <date/date.h>

#include "core/error.hpp"
#include "core/json.hpp"
#include "storage/account_id.hpp"
#include "storage/countries.hpp"

namespace lodra::storage::profile_store {

inline constexpr std::string_view kLogTarget = "lodra_lib::profile_store";
inline constexpr char const* kProfilesFolderName = "profiles";
inline constexpr std::uint32_t kSchemaVersion = 1;
inline constexpr std::string_view kQuarantineSuffix = "json.corrupt";

// The five income brackets and the twenty currencies an income bracket may
// be given in.
inline constexpr std::string_view kIncomeBrackets[] = {"under_50k", "50k_99k", "100k_149k", "150k_249k", "250k_plus"};
inline constexpr std::string_view kIncomeBracketCurrencies[] = {"CAD", "USD", "EUR", "GBP", "AUD", "CHF", "JPY",
                                                                "CNY", "INR", "MXN", "BRL", "SEK", "NOK", "DKK",
                                                                "NZD", "SGD", "HKD", "ZAR", "KRW", "PLN"};

// One account's document. Its JSON form (file and command replies) always
// has the eleven keys in this order, absent texts written as null.
struct UserProfile {
    std::uint32_t schema_version = kSchemaVersion;
    std::string cognito_sub = {};
    std::optional<std::string> first_name = std::nullopt;
    std::optional<std::string> last_name = std::nullopt;
    std::optional<std::string> birth_date = std::nullopt; // "YYYY-MM-DD"
    std::optional<std::string> income_bracket = std::nullopt;
    std::optional<std::string> income_bracket_currency = std::nullopt;
    std::optional<std::string> country_code = std::nullopt;     // ISO 3166-1 alpha-2
    std::optional<std::string> subdivision_code = std::nullopt; // ISO 3166-2
    std::string created_at = {};                                // RFC 3339, UTC, "+00:00"
    std::string updated_at = {};

    OrderedJson to_json() const;

    friend bool operator==(UserProfile const&, UserProfile const&) = default;
};

// What a save is given: each value as the page sent it (untrimmed), or
// absent.
struct ProfileInput {
    std::optional<std::string> first_name = std::nullopt;
    std::optional<std::string> last_name = std::nullopt;
    std::optional<std::string> birth_date = std::nullopt;
    std::optional<std::string> income_bracket = std::nullopt;
    std::optional<std::string> income_bracket_currency = std::nullopt;
    std::optional<std::string> country_code = std::nullopt;
    std::optional<std::string> subdivision_code = std::nullopt;
};

// <app_dir>/profiles.
std::filesystem::path profiles_dir(std::filesystem::path const& app_dir);

// <dir>/<sub>.json and <dir>/<sub>.json.corrupt. The identifier is not
// checked here.
std::filesystem::path profile_path(std::filesystem::path const& dir, std::string_view sub);
std::filesystem::path quarantine_path(std::filesystem::path const& dir, std::string_view sub);

// Parses document text by the reading rules (guarantee 2); the error is the
// reader's text with its line and column.
std::expected<UserProfile, std::string> parse_profile(std::string_view text);

// The account's usable document in the folder `dir`, or none: no file, a
// file that does not parse (moved aside, with a warning), another schema
// version or another account's document (left alone, with a warning).
// Failures: the identifier's, and AppError::File "Failed to read profile: {}"
// when the file exists but cannot be read or is not UTF-8 text.
Result<std::optional<UserProfile>> load_profile(std::filesystem::path const& dir, std::string_view sub);

// Validates the input, then writes and returns the account's new document.
// Checks, in order, each failing with AppError::Validation on its field:
// the identifier, the birth date (on today's local date), the country, the
// subdivision, the income bracket, its currency, and the bracket without a
// currency. Then the folder is created ("Failed to create profiles dir: {}"),
// the old document loaded (keeping its `created_at`) and the new one written
// by the atomic JSON writer (its errors unchanged). Countries and
// subdivisions are looked up in `catalog`.
Result<UserProfile> save_profile(std::filesystem::path const& dir, std::string_view sub, ProfileInput const& input,
                                 countries::CountryCatalog const& catalog = countries::builtin_catalog());

// Removes the folder with everything in it; a folder that does not exist is
// fine. Failure: AppError::File "Failed to delete profiles: {}".
Result<void> remove_profiles_dir(std::filesystem::path const& dir);

// ----------------------------------------------------- helpers of a save

// Absent stays absent; a present text is trimmed of Unicode white space at
// both ends, and an empty result becomes absent.
std::optional<std::string> trim_optional_text(std::optional<std::string> const& value);

// Fails with AppError::Validation(message, field) when `value` is given (not
// blank after trimming) and `companion` is not.
Result<void> require_paired_field(std::optional<std::string> const& value, std::optional<std::string> const& companion,
                                  std::string_view field, std::string_view message);

// The date of birth rule for a trimmed text on the given day: the exact form
// "YYYY-MM-DD" of a real date, not after `today`, an age in whole calendar
// years (the birthday counts from its day; 29 February from 1 March in other
// years) from 18 to 120. Gives the text back; failures are on "birth_date".
Result<std::string> validate_birth_date(std::string_view trimmed, date::year_month_day today);

} // namespace lodra::storage::profile_store
