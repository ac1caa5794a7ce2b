// The profile commands of a signed-in account. This part holds the profile
// picture: `set_user_avatar` reduces a picked picture file and stores it for
// the account, `get_user_avatar` gives it back (JSON null when none is
// stored). Both act on the account of the signed-in session (the host's
// auth::SignInSession; none registered counts as signed out) and never on the
// active profile's database: the picture lives in "profiles/avatars.db" of
// the application-data folder (storage/avatar_store.hpp).
#pragma once

#include <optional>
#include <string>

#include "commands/host.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "core/record.hpp"
#include "storage/avatar_store.hpp"
#include "storage/db_state.hpp"
#include "storage/profile_store.hpp"

namespace lodra::commands {
class Registry;
}

namespace lodra::commands::profile {

// The tax-free savings room accumulated since the year its owner became
// eligible.
struct TfsaAccumulatedLimit {
    std::int64_t total_cents = 0;
    std::int32_t eligible_from_year = 0;
    std::int32_t known_through_year = 0; // the last year of the table of annual limits

    OrderedJson to_json() const;
    friend bool operator==(TfsaAccumulatedLimit const&, TfsaAccumulatedLimit const&) = default;
};

// The reply of both picture commands.
struct UserAvatar {
    std::string mime_type;
    std::string image_base64; // standard alphabet, padded
    std::string uploaded_at;

    OrderedJson to_json() const;
};

} // namespace lodra::commands::profile

namespace lodra {
template <>
struct RecordTraits<commands::profile::UserAvatar> {
    using UserAvatar = commands::profile::UserAvatar;
    static constexpr std::string_view name = "UserAvatar";
    static constexpr auto fields =
        std::make_tuple(field("mime_type", &UserAvatar::mime_type), field("image_base64", &UserAvatar::image_base64),
                        field("uploaded_at", &UserAvatar::uploaded_at));
};
template <>
struct RecordTraits<commands::profile::TfsaAccumulatedLimit> {
    using Limit = commands::profile::TfsaAccumulatedLimit;
    static constexpr std::string_view name = "TfsaAccumulatedLimit";
    static constexpr auto fields = std::make_tuple(field("total_cents", &Limit::total_cents),
                                                   field("eligible_from_year", &Limit::eligible_from_year),
                                                   field("known_through_year", &Limit::known_through_year));
};
} // namespace lodra

namespace lodra::commands::profile {

UserAvatar encode_avatar(storage::avatar_store::StoredAvatar stored);

// Requires a signed-in identity, then checks and reduces the picked file,
// then stores it; the first failure is the reply and leaves any earlier
// picture in place. Nothing is read from the file while signed out.
Result<UserAvatar> set_user_avatar(Host& app, std::string const& file_path);

Result<std::optional<UserAvatar>> get_user_avatar(Host& app);

// The profile document of the signed-in account ("profiles/<sub>.json" of
// the application-data folder, storage/profile_store.hpp). Both commands act
// only on the account of the signed-in session, never on one the page names;
// the identity's failure (signed out: AppError::Auth) is the reply, and no
// file is touched before it is known.
using storage::profile_store::UserProfile;

// The account's usable document, or none (JSON null).
Result<std::optional<UserProfile>> get_user_profile(Host& app);

// Validates the seven values (each trimmed; absent, null or blank clears the
// field) and writes the account's document; gives it as written.
Result<UserProfile> save_user_profile(Host& app, std::optional<std::string> first_name,
                                      std::optional<std::string> last_name, std::optional<std::string> birth_date,
                                      std::optional<std::string> income_bracket,
                                      std::optional<std::string> income_bracket_currency,
                                      std::optional<std::string> country_code,
                                      std::optional<std::string> subdivision_code);

// The room accumulated through `year` from the account's profile document:
// only for a document whose country_code is exactly "CA" and whose
// birth_date (trimmed) is a real "YYYY-MM-DD" date, from the year of the
// 18th birthday (2009 at the earliest) to `year`, and only while `year` is
// within the table (2026). Otherwise none. Reads nothing but its arguments.
std::optional<TfsaAccumulatedLimit> tfsa_accumulated_limit(std::optional<UserProfile> const& profile,
                                                           std::int32_t year);

// The room of the signed-in account for the local calendar's year, or none
// (JSON null) when the profile gives none or the account's CAD TFSA balances
// already hold it. The identity and the document are read before the
// database lock, which is held only for the balance sum; with no room to
// show, the database is not touched.
Result<std::optional<TfsaAccumulatedLimit>> get_tfsa_accumulated_limit(Host& app, storage::DbState& state);

} // namespace lodra::commands::profile

namespace lodra::commands {

// `get_user_avatar` and `set_user_avatar`, both asynchronous.
void register_avatar_commands(Registry& registry);

// `get_user_profile` and `save_user_profile`, both asynchronous.
void register_profile_document_commands(Registry& registry);

// `get_tfsa_accumulated_limit`, asynchronous.
void register_tax_free_room_commands(Registry& registry);

} // namespace lodra::commands
