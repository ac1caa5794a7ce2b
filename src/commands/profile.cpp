/*
 * Serves the picture, the profile document and the TFSA room of the signed-in account. A command
 * resolves the account first, then the profiles folder, and hands both to the storage layer, so
 * the page has no say in whose files are used. The room itself is a pure calculation over the
 * document and a year; its command supplies the current year and compares the result with balances
 * from the database. TRY ends a command at its first failure, so the order of the steps decides
 * which error is the reply.
 */
#include "commands/profile.hpp"

#include "auth/session.hpp"
#include "commands/registry.hpp"
#include "commands/states.hpp"
#include "core/base64.hpp"
#include "core/dates.hpp"
#include "core/picture_file.hpp"
#include "core/record_json.hpp"
#include "core/text.hpp"
#include "db/account.hpp"

namespace lodra::commands::profile {

namespace {

// The account identifier of the signed-in session. A program without a
// registered session has nobody signed in.
Result<std::string> signed_in_account(Host& app) {
    auto session = app.states().get<auth::SignInSession>();
    // The substitute session sends a missing registration down the same path as a signed-out user,
    // so the pointer can be used below without a null check.
    if (!session) session = std::make_shared<auth::SignedOutSession>();
    auto identity = TRY(session->require_signed_in_identity());
    // A member of a local is not moved implicitly on return; without std::move the text would be
    // copied.
    return std::move(identity.sub);
}

Result<std::filesystem::path> profiles_folder(Host& app) {
    auto const app_dir = TRY(app.app_data_dir());
    return app_dir / storage::avatar_store::kProfilesFolderName;
}

// Annual TFSA contribution limits in cents, from the first year there was one.
constexpr std::int32_t kFirstTfsaYear = 2009;
// Entry i is the limit of year 2009 + i, so the years must stay contiguous and a new one goes at
// the end.
constexpr std::int64_t kTfsaAnnualLimits[] = {
    500000,  500000, 500000, 500000, // 2009-2012
    550000,  550000,                 // 2013-2014
    1000000,                         // 2015
    550000,  550000, 550000,         // 2016-2018
    600000,  600000, 600000, 600000, // 2019-2022
    650000,                          // 2023
    700000,  700000, 700000,         // 2024-2026
};
// Derived from the table's length: 18 entries give 2009 + 18 - 1 = 2026, and appending a year
// moves it along.
constexpr std::int32_t kLastTfsaYear = kFirstTfsaYear + std::ssize(kTfsaAnnualLimits) - 1;

} // namespace

OrderedJson TfsaAccumulatedLimit::to_json() const { return record::to_json(*this); }

std::optional<TfsaAccumulatedLimit> tfsa_accumulated_limit(std::optional<UserProfile> const& profile,
                                                           std::int32_t year) {
    // The test on `year` also keeps the index of the loop below inside the table. A later year
    // gives none instead of a total that lacks its limit.
    if (!profile || profile->country_code != "CA" || !profile->birth_date || year > kLastTfsaYear) return std::nullopt;
    auto const birth = dates::parse_iso_date(text::trim_white_space(*profile->birth_date));
    if (!birth) return std::nullopt;
    // Only the birth year counts: room starts with the year of the 18th
    // birthday, and never before the first year of the table.
    auto const eligible_from = std::max(static_cast<std::int32_t>(int(birth->year())), kFirstTfsaYear - 18) + 18;
    // The maximum is taken on birth years, with 1991 as the lowest: born in 1980 gives 1991 + 18 =
    // 2009, born in 2000 gives 2018. Born in 2010 gives 2028, which is after 2026, hence none.
    // From here on eligible_from lies between 2009 and `year`.
    if (eligible_from > year) return std::nullopt;
    std::int64_t total = 0;
    // Both end years count in full. Born in 2005 and asked for 2025, the sum covers 2023 to 2025:
    // 650000 + 700000 + 700000 = 2050000 cents.
    for (auto y = eligible_from; y <= year; ++y) total += kTfsaAnnualLimits[y - kFirstTfsaYear];
    return TfsaAccumulatedLimit{
        .total_cents = total, .eligible_from_year = eligible_from, .known_through_year = kLastTfsaYear};
}

Result<std::optional<TfsaAccumulatedLimit>> get_tfsa_accumulated_limit(Host& app, storage::DbState& state) {
    auto const account = TRY(signed_in_account(app));
    auto const folder = TRY(profiles_folder(app));
    auto const document = TRY(storage::profile_store::load_profile(folder, account));
    auto const year = static_cast<std::int32_t>(int(dates::today_local().year()));
    auto const limit = tfsa_accumulated_limit(document, year);
    if (!limit) return std::optional<TfsaAccumulatedLimit>();
    auto const held = TRY(
        state.with_database([](db::Connection& connection) { return db::account::sum_tfsa_cad_balances(connection); }));
    // The comparison is strict, so balances equal to the room already give none. What is returned
    // is the whole accumulated room, not the part still unused: with 2050000 of room and 2000000
    // held, the reply says 2050000.
    if (held < limit->total_cents) return limit;
    return std::optional<TfsaAccumulatedLimit>();
}

OrderedJson UserAvatar::to_json() const { return record::to_json(*this); }

// Taken by value so that the two texts can be moved out; only the image bytes are converted,
// because the reply travels as JSON.
UserAvatar encode_avatar(storage::avatar_store::StoredAvatar stored) {
    return UserAvatar{.mime_type = std::move(stored.mime_type),
                      .image_base64 = base64::encode(stored.image_bytes),
                      .uploaded_at = std::move(stored.uploaded_at)};
}

Result<UserAvatar> set_user_avatar(Host& app, std::string const& file_path) {
    auto const account = TRY(signed_in_account(app));
    auto const folder = TRY(profiles_folder(app));
    auto const prepared = TRY(storage::avatar_store::prepare_avatar_image(file_path));
    // The account identifier is checked here, after the picture was
    // prepared, and before anything is written.
    auto stored = TRY(storage::avatar_store::save_avatar(folder, account, prepared.image_bytes, prepared.mime_type));
    // Built from what save_avatar returned, so `uploaded_at` is the stored time and not one made
    // up here.
    return encode_avatar(std::move(stored));
}

Result<std::optional<UserAvatar>> get_user_avatar(Host& app) {
    auto const account = TRY(signed_in_account(app));
    auto const folder = TRY(profiles_folder(app));
    auto stored = TRY(storage::avatar_store::get_avatar(folder, account));
    // A stored picture that fails the check is answered like a missing one, not as an error, and
    // is not removed here. The null test must stay first, since the check dereferences `stored`.
    if (!stored || !image::stored_picture_is_usable(stored->image_bytes, stored->mime_type))
        return std::optional<UserAvatar>();
    return std::optional<UserAvatar>(encode_avatar(std::move(*stored)));
}

Result<std::optional<UserProfile>> get_user_profile(Host& app) {
    auto const account = TRY(signed_in_account(app));
    auto const folder = TRY(profiles_folder(app));
    return storage::profile_store::load_profile(folder, account);
}

Result<UserProfile> save_user_profile(Host& app, std::optional<std::string> first_name,
                                      std::optional<std::string> last_name, std::optional<std::string> birth_date,
                                      std::optional<std::string> income_bracket,
                                      std::optional<std::string> income_bracket_currency,
                                      std::optional<std::string> country_code,
                                      std::optional<std::string> subdivision_code) {
    auto const account = TRY(signed_in_account(app));
    auto const folder = TRY(profiles_folder(app));
    // All seven values share one type, so a swapped pair would compile; naming each field keeps
    // the pairing visible.
    return storage::profile_store::save_profile(folder, account,
                                                storage::profile_store::ProfileInput{
                                                    .first_name = std::move(first_name),
                                                    .last_name = std::move(last_name),
                                                    .birth_date = std::move(birth_date),
                                                    .income_bracket = std::move(income_bracket),
                                                    .income_bracket_currency = std::move(income_bracket_currency),
                                                    .country_code = std::move(country_code),
                                                    .subdivision_code = std::move(subdivision_code),
                                                });
}

} // namespace lodra::commands::profile

namespace lodra::commands {

// Every command of the signed-in account's documents first asks for the
// account, which refreshes a session about to expire at the sign-in service:
// they wait on the network.
void register_avatar_commands(Registry& registry) {
    registry.network_async("get_user_avatar", &profile::get_user_avatar, App{"app"});
    registry.network_async("set_user_avatar", &profile::set_user_avatar, App{"app"}, Arg<std::string>{"file_path"});
}

void register_profile_document_commands(Registry& registry) {
    using Text = std::optional<std::string>;
    registry.network_async("get_user_profile", &profile::get_user_profile, App{"app"});
    // The Arg entries follow the parameter order of save_user_profile. As they are all Text,
    // exchanging two would compile and put values into the wrong fields.
    registry.network_async("save_user_profile", &profile::save_user_profile, App{"app"}, Arg<Text>{"first_name"},
                           Arg<Text>{"last_name"}, Arg<Text>{"birth_date"}, Arg<Text>{"income_bracket"},
                           Arg<Text>{"income_bracket_currency"}, Arg<Text>{"country_code"},
                           Arg<Text>{"subdivision_code"});
}

void register_tax_free_room_commands(Registry& registry) {
    // Not a sync command although it reads the database: on the sync lane, a slow sign-in service
    // would hold up the commands queued behind it.
    registry.network_async("get_tfsa_accumulated_limit", &profile::get_tfsa_accumulated_limit, App{"app"},
                           State<storage::DbState>{"state"});
}

} // namespace lodra::commands
