#include "commands/profile.hpp"

#include "auth/session.hpp"
#include "commands/registry.hpp"
#include "core/base64.hpp"
#include "core/record_json.hpp"

namespace lodra::commands::profile {

namespace {

// The account identifier of the signed-in session. A program without a
// registered session has nobody signed in.
Result<std::string> signed_in_account(Host& app) {
    auto session = app.states().get<auth::SignInSession>();
    if (!session) session = std::make_shared<auth::SignedOutSession>();
    auto identity = TRY(session->require_signed_in_identity());
    return std::move(identity.sub);
}

Result<std::filesystem::path> profiles_folder(Host& app) {
    auto const app_dir = TRY(app.app_data_dir());
    return app_dir / storage::avatar_store::kProfilesFolderName;
}

} // namespace

OrderedJson UserAvatar::to_json() const { return record::to_json(*this); }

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
    return encode_avatar(std::move(stored));
}

Result<std::optional<UserAvatar>> get_user_avatar(Host& app) {
    auto const account = TRY(signed_in_account(app));
    auto const folder = TRY(profiles_folder(app));
    auto stored = TRY(storage::avatar_store::get_avatar(folder, account));
    if (!stored) return std::optional<UserAvatar>();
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

void register_avatar_commands(Registry& registry) {
    registry.async("get_user_avatar", &profile::get_user_avatar, App{"app"});
    registry.async("set_user_avatar", &profile::set_user_avatar, App{"app"}, Arg<std::string>{"file_path"});
}

void register_profile_document_commands(Registry& registry) {
    using Text = std::optional<std::string>;
    registry.async("get_user_profile", &profile::get_user_profile, App{"app"});
    registry.async("save_user_profile", &profile::save_user_profile, App{"app"}, Arg<Text>{"first_name"},
                   Arg<Text>{"last_name"}, Arg<Text>{"birth_date"}, Arg<Text>{"income_bracket"},
                   Arg<Text>{"income_bracket_currency"}, Arg<Text>{"country_code"}, Arg<Text>{"subdivision_code"});
}

} // namespace lodra::commands
