/*
 * Keeps one JSON profile document per account, in a file named after the account id. A save checks
 * and normalises the whole input, then takes the document's lock, reads the old document for its
 * creation time and replaces the file. A load takes the same lock and reports no profile when the
 * document is missing, unparsable, of another schema version or of another account; an invalid id,
 * a failed read and text that is not UTF-8 are errors. Both go through load_locked, which relies
 * on the caller's lock.
 */
#include "storage/profile_store.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include <unistd.h>

#include <fmt/format.h>

#include "core/atomic_json.hpp"
#include "core/clock.hpp"
#include "core/dates.hpp"
#include "core/full_case.hpp"
#include "core/logging.hpp"
#include "core/regular_file.hpp"
#include "core/strict_json.hpp"
#include "core/text.hpp"
#include "storage/datasets.hpp"

namespace lodra::storage::profile_store {

namespace fs = std::filesystem;

namespace {

// The members of a document as the reader expects them, in the order of
// their values in a json::Record.
enum Member : std::size_t {
    // These values index both the record and kProfileFields, so the enum and that table have to
    // change together; a member moved in only one of them would make parse_profile read another
    // field's value.
    kSchemaVersionMember,
    kCognitoSub,
    kFirstName,
    kLastName,
    kBirthDate,
    kIncomeBracket,
    kIncomeBracketCurrency,
    kCountryCode,
    kSubdivisionCode,
    kCreatedAt,
    kUpdatedAt,
};
constexpr std::array<json::FieldSpec, 11> kProfileFields = {{
    {"schema_version", json::FieldType::Unsigned32, true},
    {"cognito_sub", json::FieldType::Text, true},
    {"first_name", json::FieldType::NullableText, false},
    {"last_name", json::FieldType::NullableText, false},
    {"birth_date", json::FieldType::NullableText, false},
    {"income_bracket", json::FieldType::NullableText, false},
    {"income_bracket_currency", json::FieldType::NullableText, false},
    {"country_code", json::FieldType::NullableText, false},
    {"subdivision_code", json::FieldType::NullableText, false},
    {"created_at", json::FieldType::Text, true},
    {"updated_at", json::FieldType::Text, true},
}};

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Moves the string out, so a member can be taken once, and dereferences without a check, so it is
// for required members; the nullable ones go through take_optional_text.
std::string take_text(json::Record& record, Member member) { return std::get<std::string>(std::move(*record[member])); }

// Missing and null both mean absent.
std::optional<std::string> take_optional_text(json::Record& record, Member member) {
    if (!record[member]) return std::nullopt;
    if (auto* text = std::get_if<std::string>(&*record[member])) return std::move(*text);
    return std::nullopt;
}

OrderedJson nullable(std::optional<std::string> const& value) {
    return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

AppError invalid(std::string_view field, std::string message) {
    return AppError::validation(std::move(message), std::string(field));
}

// ------------------------------------------------------------ the files

// The whole file, nothing when it does not exist, or the system's error.
// A pipe put at the document's name is refused rather than waited on.
std::expected<std::optional<std::string>, std::string> read_document(fs::path const& file) {
    auto opened = files::open_regular_file(file);
    if (!opened) {
        if (opened.error().missing()) return std::nullopt;
        return std::unexpected(opened.error().text);
    }
    int const fd = opened->fd();
    std::string bytes;
    std::array<char, 16 * 1024> buffer;
    for (;;) {
        // A short read is not the end of the file, only a zero is: 40000 bytes may arrive as
        // 16384, 16384 and 7232 before the 0. A read interrupted by a signal is repeated, and the
        // bytes gathered so far are kept.
        ssize_t const got = ::read(fd, buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(std::generic_category().message(errno));
        }
        bytes.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return bytes;
}

// One lock per document file, so that operations on the same document never
// interleave (two saves would otherwise write the same temporary file, and
// a reader could move aside a document that a save had just put in place).
// The table only grows: one small entry per account and folder used.
std::mutex& document_lock(fs::path const& document) {
    static std::mutex table_mutex;
    static std::map<std::string, std::unique_ptr<std::mutex>, std::less<>> locks;
    std::error_code ignored;
    // The key is absolute and normalised so that different spellings of one path, such as
    // "profiles/a.json" and "./profiles/a.json", get the same lock. This works on the text alone
    // and does not resolve symbolic links.
    auto key = fs::absolute(document, ignored).lexically_normal().string();
    std::lock_guard table_guard(table_mutex);
    // The mutex lives on the heap and its entry is never erased, so the returned reference
    // outlives the table lock. That lock covers only the lookup, so waiting for one document does
    // not hold up the others.
    auto& slot = locks[std::move(key)];
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
}

// Moves an unparsable document aside, replacing an older quarantined copy.
void quarantine(fs::path const& dir, std::string_view sub) {
    auto const target = quarantine_path(dir, sub);
    std::error_code ignored;
    fs::remove(target, ignored);
    std::error_code error;
    fs::rename(profile_path(dir, sub), target, error);
    // A failed move is only logged. The caller treats the document as absent either way, so a load
    // still reports no profile and a save goes on to replace the file.
    if (error) {
        log::warn(kLogTarget, "Profile document could not be parsed and could not be quarantined: {}", error.message());
    } else {
        log::warn(kLogTarget, "Profile document could not be parsed; quarantined as *.{}", kQuarantineSuffix);
    }
}

// load_profile without the document lock (the caller holds it).
Result<std::optional<UserProfile>> load_locked(fs::path const& dir, std::string_view sub) {
    auto text = read_document(profile_path(dir, sub));
    if (!text) return fail(AppError::file("Failed to read profile: " + text.error()));
    if (!*text) return std::optional<UserProfile>();
    // Tested before parsing, so such a file is an error and stays in place instead of being
    // quarantined. In a save this stops the work before anything is overwritten.
    if (!text::is_valid_utf8(**text)) return fail(AppError::file("Failed to read profile: the file is not UTF-8 text"));

    auto document = parse_profile(**text);
    if (!document) {
        quarantine(dir, sub);
        return std::optional<UserProfile>();
    }
    // Left in place, unlike an unparsable document. Since it counts as absent, the next successful
    // save overwrites it and starts a new created_at.
    if (document->schema_version != kSchemaVersion) {
        log::warn(kLogTarget, "Profile document has unrecognized schema_version {}; ignoring it",
                  document->schema_version);
        return std::optional<UserProfile>();
    }
    // A document copied to another account's file name parses well, so the id stored inside
    // decides whether it belongs to this account.
    if (document->cognito_sub != sub) {
        log::warn(kLogTarget, "Profile document cognito_sub does not match its filename; ignoring it");
        return std::optional<UserProfile>();
    }
    return std::optional<UserProfile>(std::move(*document));
}

// ------------------------------------------------------- checking a save

Result<std::optional<std::string>> check_country(std::optional<std::string> const& country_code,
                                                 countries::CountryCatalog const& catalog) {
    if (!country_code || catalog.find_country(*country_code) != nullptr) return country_code;
    return fail(invalid("country_code", fmt::format("Invalid country code: {}", *country_code)));
}

// `country_code` has already passed check_country.
Result<std::optional<std::string>> check_subdivision(std::optional<std::string> const& subdivision_code,
                                                     std::optional<std::string> const& country_code,
                                                     countries::CountryCatalog const& catalog) {
    if (!subdivision_code) return std::nullopt;
    TRY(require_paired_field(subdivision_code, country_code, "subdivision_code",
                             "Select a country before selecting a state, province, or region"));
    // Neither dereference can meet a null: the pairing check has refused a missing country, and
    // check_country has already found this one in the catalog.
    auto const& subdivisions = catalog.find_country(*country_code)->subdivisions;
    if (subdivisions.empty())
        return fail(invalid(
            "subdivision_code",
            fmt::format("No state, province, or region is available for the selected country: {}", *subdivision_code)));
    // Only the chosen country's own list is searched, so a code that exists under another country
    // is refused.
    bool const known = std::ranges::any_of(
        subdivisions, [&](countries::Subdivision const& subdivision) { return subdivision.code == *subdivision_code; });
    if (!known)
        return fail(
            invalid("subdivision_code", fmt::format("Invalid state, province, or region code: {}", *subdivision_code)));
    return subdivision_code;
}

// The bracket has to match a listed value exactly; letter case is not adjusted as it is for the
// currency.
Result<std::optional<std::string>> check_income_bracket(std::optional<std::string> const& bracket) {
    if (!bracket || std::ranges::find(kIncomeBrackets, *bracket) != std::end(kIncomeBrackets)) return bracket;
    return fail(invalid("income_bracket", fmt::format("Invalid income bracket: {}", *bracket)));
}

Result<std::optional<std::string>> check_currency(std::optional<std::string> const& currency) {
    if (!currency) return std::nullopt;
    // Upper-cased before the lookup, so "eur" is searched for, stored and named in the error as
    // "EUR".
    auto upper = text::to_upper_full(*currency);
    if (std::ranges::find(kIncomeBracketCurrencies, upper) == std::end(kIncomeBracketCurrencies))
        return fail(invalid("income_bracket_currency", fmt::format("Invalid income bracket currency: {}", upper)));
    return std::optional<std::string>(std::move(upper));
}

// Every check of a save, in the fixed order; the first failure wins. Gives
// a document with the checked values and no timestamps yet.
Result<UserProfile> checked_document(std::string_view sub, ProfileInput const& input,
                                     countries::CountryCatalog const& catalog) {
    // Comes first because the id becomes part of a file name; save_profile builds its paths only
    // after this check has passed.
    TRY(validate_account_id(sub));
    auto const today = dates::today_local();

    // Starts from an empty document rather than the stored one, so a field that is absent or blank
    // in the input is saved as null and its old value is lost.
    UserProfile document;
    document.cognito_sub = std::string(sub);
    document.first_name = trim_optional_text(input.first_name);
    document.last_name = trim_optional_text(input.last_name);
    if (auto const birth_date = trim_optional_text(input.birth_date))
        document.birth_date = TRY(validate_birth_date(*birth_date, today));
    document.country_code = TRY(check_country(trim_optional_text(input.country_code), catalog));
    // Needs country_code as assigned just above, trimmed and checked, not the raw input.
    document.subdivision_code =
        TRY(check_subdivision(trim_optional_text(input.subdivision_code), document.country_code, catalog));
    document.income_bracket = TRY(check_income_bracket(trim_optional_text(input.income_bracket)));
    document.income_bracket_currency = TRY(check_currency(trim_optional_text(input.income_bracket_currency)));
    // A currency without a bracket is kept; a bracket needs its currency.
    TRY(require_paired_field(document.income_bracket, document.income_bracket_currency, "income_bracket_currency",
                             "Select the currency your income bracket is in"));
    return document;
}

} // namespace

// Writes all eleven members, the absent ones as null. The names have to stay equal to those in
// kProfileFields, or a saved document could not be read back in full.
OrderedJson UserProfile::to_json() const {
    OrderedJson object;
    object["schema_version"] = schema_version;
    object["cognito_sub"] = cognito_sub;
    object["first_name"] = nullable(first_name);
    object["last_name"] = nullable(last_name);
    object["birth_date"] = nullable(birth_date);
    object["income_bracket"] = nullable(income_bracket);
    object["income_bracket_currency"] = nullable(income_bracket_currency);
    object["country_code"] = nullable(country_code);
    object["subdivision_code"] = nullable(subdivision_code);
    object["created_at"] = created_at;
    object["updated_at"] = updated_at;
    return object;
}

fs::path profiles_dir(fs::path const& app_dir) { return app_dir / kProfilesFolderName; }

// The id goes into the name unchanged, which is why load_profile and save_profile validate it
// before they call this.
fs::path profile_path(fs::path const& dir, std::string_view sub) { return dir / fmt::format("{}.json", sub); }

fs::path quarantine_path(fs::path const& dir, std::string_view sub) {
    return dir / fmt::format("{}.{}", sub, kQuarantineSuffix);
}

std::expected<UserProfile, std::string> parse_profile(std::string_view text) {
    // The JSON reader would skip a byte-order mark; a document never has one.
    if (text.starts_with(kUtf8ByteOrderMark))
        return std::unexpected(std::string("byte-order mark at line 1, column 0"));
    auto record = json::read_record(text, kProfileFields);
    if (!record) return std::unexpected(std::move(record).error());
    return UserProfile{
        .schema_version = std::get<std::uint32_t>(*(*record)[kSchemaVersionMember]),
        .cognito_sub = take_text(*record, kCognitoSub),
        .first_name = take_optional_text(*record, kFirstName),
        .last_name = take_optional_text(*record, kLastName),
        .birth_date = take_optional_text(*record, kBirthDate),
        .income_bracket = take_optional_text(*record, kIncomeBracket),
        .income_bracket_currency = take_optional_text(*record, kIncomeBracketCurrency),
        .country_code = take_optional_text(*record, kCountryCode),
        .subdivision_code = take_optional_text(*record, kSubdivisionCode),
        .created_at = take_text(*record, kCreatedAt),
        .updated_at = take_text(*record, kUpdatedAt),
    };
}

Result<std::optional<UserProfile>> load_profile(fs::path const& dir, std::string_view sub) {
    TRY(validate_account_id(sub));
    // Held until the result is ready, so it also covers the move of an unparsable document into
    // quarantine.
    std::lock_guard document_guard(document_lock(profile_path(dir, sub)));
    return load_locked(dir, sub);
}

Result<UserProfile> save_profile(fs::path const& dir, std::string_view sub, ProfileInput const& input,
                                 countries::CountryCatalog const& catalog) {
    // All checks run before the folder is created or the lock taken, so refused input leaves the
    // disk untouched.
    auto document = TRY(checked_document(sub, input, catalog));

    std::error_code error;
    fs::create_directories(dir, error);
    if (error) return fail(AppError::file("Failed to create profiles dir: " + error.message()));

    auto const path = profile_path(dir, sub);
    // Held from reading the old document until the new one is written; otherwise two first saves
    // could both find nothing and each set its own created_at. The mutex is not recursive, so the
    // read below has to be load_locked: load_profile would lock it again.
    std::lock_guard document_guard(document_lock(path));
    // Also moves an unparsable old document aside before it is replaced.
    auto const existing = TRY(load_locked(dir, sub));

    auto now = datasets::format_created_at(clock::now());
    // A first save gets two equal timestamps, later ones change only updated_at. `now` is moved
    // from last because created_at may still need a copy.
    document.created_at = existing ? existing->created_at : now;
    document.updated_at = std::move(now);
    TRY(json::write_json_atomic(path, document.to_json()));
    return document;
}

Result<void> remove_profiles_dir(fs::path const& dir) {
    std::error_code error;
    fs::remove_all(dir, error);
    // A folder that is already gone counts as deleted, so the call can be repeated.
    if (error && error != std::errc::no_such_file_or_directory)
        return fail(AppError::file("Failed to delete profiles: " + error.message()));
    return {};
}

// Blank text becomes absent: "  " gives nothing, " Ana " gives "Ana".
std::optional<std::string> trim_optional_text(std::optional<std::string> const& value) {
    if (!value) return std::nullopt;
    auto const trimmed = text::trim_white_space(*value);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// Works in one direction: a value needs its companion, while a companion alone passes. Blank text
// counts as missing on both sides. The caller picks the field the error names: the subdivision
// itself in one case, the missing currency in the other.
Result<void> require_paired_field(std::optional<std::string> const& value, std::optional<std::string> const& companion,
                                  std::string_view field, std::string_view message) {
    if (trim_optional_text(value) && !trim_optional_text(companion)) return fail(invalid(field, std::string(message)));
    return {};
}

Result<std::string> validate_birth_date(std::string_view trimmed, date::year_month_day today) {
    // The strict reader only takes "YYYY-MM-DD" of a real date, and that is
    // exactly the text the date prints back as.
    auto const birth = dates::parse_iso_date(trimmed);
    if (!birth || dates::format_iso_date(*birth) != trimmed)
        return fail(invalid("birth_date", "Date of birth must be in YYYY-MM-DD format"));
    // Tested before the age, since a future date would otherwise be reported as being under 18. A
    // birth date of today passes here and fails the age check.
    if (*birth > today) return fail(invalid("birth_date", "Date of birth cannot be in the future"));

    int age = static_cast<int>(today.year()) - static_cast<int>(birth->year());
    // Before this year's birthday; someone born on 29 February has it on
    // 1 March in other years.
    if (std::pair(today.month(), today.day()) < std::pair(birth->month(), birth->day())) --age;
    if (age < 18) return fail(invalid("birth_date", "You must be at least 18 years old"));
    // Both limits are inclusive, so 120 passes and the 121st birthday is the first day refused.
    if (age > 120) return fail(invalid("birth_date", "Date of birth is too far in the past"));
    return std::string(trimmed);
}

} // namespace lodra::storage::profile_store
