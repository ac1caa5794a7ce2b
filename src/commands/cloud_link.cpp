/*
 * Takes a cloud sign-in to an active profile in a fixed order: account, app directory, dataset,
 * switch, AI state, picker flag. TRY returns at the first failing step, so the flag is set only
 * after the switch has succeeded. find_or_create hides whether the dataset was found, created or
 * copied, and the later steps need only its id.
 */
#include "commands/cloud_link.hpp"

#include "auth/tokens.hpp"
#include "commands/datasets.hpp"
#include "core/logging.hpp"
#include "platform/credential_store.hpp"
#include "storage/cloud_datasets.hpp"

namespace lodra::commands::cloud_link {

namespace {

Result<storage::datasets::Dataset> find_or_create(Host& host, std::filesystem::path const& app_dir,
                                                  std::optional<std::string_view> migration_source,
                                                  lodra::auth::SubjectAndEmail const& account) {
    // Without a source, neither the database state nor the credential store is looked up, so a
    // host lacking them can still get this far.
    if (!migration_source) return storage::datasets::ensure_cloud_dataset(app_dir, account.sub, account.email);
    auto db_state = TRY(require_state<storage::DbState>(host));
    auto credentials = host.states().get<platform::CredentialStore>();
    // Without a credential store there are no AI keys to carry over.
    if (!credentials) credentials = platform::make_in_memory_store();
    return storage::datasets::create_cloud_dataset(app_dir, *migration_source, account.sub, account.email, *db_state,
                                                   *credentials);
}

} // namespace

Result<void> activate_cloud_profile(Host& host, std::optional<std::string_view> migration_source,
                                    std::string_view id_token) {
    auto const account = TRY(lodra::auth::identity_from_session(id_token));
    auto const app_dir = TRY(host.app_data_dir());
    auto const dataset = TRY(find_or_create(host, app_dir, migration_source, account));
    TRY(datasets::switch_dataset(host, dataset.id));
    // Comes after the switch, so the new dataset is already active when the AI state is rebuilt.
    datasets::reinit_ai_state(host);
    datasets::PICKER_PASSED.exchange(true);
    log::info(kLogTarget, "Cloud sign-in landed on dataset {}", dataset.id);
    return {};
}

} // namespace lodra::commands::cloud_link
