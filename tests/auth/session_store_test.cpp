// The session store: chunked entries under "lodra-auth", the in-memory
// copy, and the failure rules (nothing half-written survives a save).
#include <gtest/gtest.h>

#include "auth/session_store.hpp"
#include "platform/credential_store.hpp"
#include "support/failing_credential_store.hpp"

namespace lodra::auth {
namespace {

using testing::FailingCredentialStore;

// Checks how SessionStore lays a session out in a credential store: each of the four fields
// becomes numbered entries of at most 1000 characters, read back in order until a number is
// missing. Most tests put a FailingCredentialStore behind it, so entries can be planted, inspected
// or made to fail one at a time. A second SessionStore over the same backing gets past the
// in-memory copy of the first, while tests of that copy stay with one store. The sample values fit
// in one chunk each, so a saved sample is exactly four entries.
StoredSession sample_session() {
    return StoredSession{.access_token = "access", .id_token = "id", .refresh_token = "refresh", .expires_at = 1700};
}

// Builds the entry name of a chunk, counting from zero, so the third chunk of an account ends in
// "-2". It has to match the store's own naming, since tests plant entries and set failures under
// these names.
std::string account_chunk(std::string_view account, int index) {
    return std::string(account) + "-" + std::to_string(index);
}

TEST(SessionStore, ChunksLongValuesAndLeavesNoStaleChunkBehind) {
    auto backing = std::make_shared<FailingCredentialStore>();
    SessionStore store(backing);
    auto session = sample_session();
    // 2500 characters make chunks of 1000, 1000 and 500. A different letter for each part shows up
    // chunks that are swapped or cut in the wrong place.
    session.id_token = std::string(1000, 'a') + std::string(1000, 'b') + std::string(500, 'c');
    ASSERT_TRUE(store.save_session(session));
    auto entries = backing->entries_of(kSessionService);
    EXPECT_EQ(entries[account_chunk(kIdTokenAccount, 0)], std::string(1000, 'a'));
    EXPECT_EQ(entries[account_chunk(kIdTokenAccount, 1)], std::string(1000, 'b'));
    EXPECT_EQ(entries[account_chunk(kIdTokenAccount, 2)], std::string(500, 'c'));

    // A store with no copy in memory has to join the chunks from the backing.
    SessionStore fresh(backing);
    EXPECT_EQ(fresh.load_session().value(), session);

    // The short value needs chunk 0 alone. If chunks 1 and 2 stayed, a later read would run on
    // into them and append the old text to "short".
    session.id_token = "short";
    ASSERT_TRUE(store.save_session(session));
    // The map is a copy from before the second save, so it has to be fetched again.
    entries = backing->entries_of(kSessionService);
    EXPECT_FALSE(entries.contains(account_chunk(kIdTokenAccount, 1)));
    EXPECT_FALSE(entries.contains(account_chunk(kIdTokenAccount, 2)));
    EXPECT_EQ(entries.size(), 4u);
}

TEST(SessionStore, CutsAtScalarValuesNotBytes) {
    auto backing = std::make_shared<FailingCredentialStore>();
    SessionStore store(backing);
    auto session = sample_session();
    std::string accented;
    // Each é takes two bytes in UTF-8, so this is 1001 characters in 2002 bytes. Counted in
    // characters, chunk 0 takes 1000 and chunk 1 holds the last one; counted in bytes, chunk 1
    // would hold 500 of them.
    for (int index = 0; index < 1001; ++index) accented += "é";
    session.access_token = accented;
    ASSERT_TRUE(store.save_session(session));
    auto entries = backing->entries_of(kSessionService);
    EXPECT_EQ(entries[account_chunk(kAccessTokenAccount, 1)], "é");
}

TEST(SessionStore, EmptyValueIsOneEmptyChunk) {
    auto backing = std::make_shared<FailingCredentialStore>();
    SessionStore store(backing);
    auto session = sample_session();
    // An empty value still needs its entry, because an account without chunk 0 reads as missing
    // and would make the session partial.
    session.refresh_token = "";
    ASSERT_TRUE(store.save_session(session));
    auto const entries = backing->entries_of(kSessionService);
    EXPECT_EQ(entries.at(account_chunk(kRefreshTokenAccount, 0)), "");
    EXPECT_EQ(SessionStore(backing).read_chunked_secret(kRefreshTokenAccount).value(), std::optional<std::string>(""));
}

TEST(SessionStore, GapEndsTheValueAndTheClearing) {
    auto backing = std::make_shared<FailingCredentialStore>();
    backing->put(kSessionService, account_chunk(kIdTokenAccount, 0), "zero");
    // Chunk 1 is left out on purpose. Reading stops there and returns "zero" alone, and clearing
    // stops there too, so chunk 2 stays in the backing.
    backing->put(kSessionService, account_chunk(kIdTokenAccount, 2), "two");
    SessionStore store(backing);
    EXPECT_EQ(store.read_chunked_secret(kIdTokenAccount).value(), std::optional<std::string>("zero"));
    ASSERT_TRUE(store.clear_chunked_secret(kIdTokenAccount));
    auto const entries = backing->entries_of(kSessionService);
    EXPECT_FALSE(entries.contains(account_chunk(kIdTokenAccount, 0)));
    EXPECT_TRUE(entries.contains(account_chunk(kIdTokenAccount, 2)));
}

TEST(SessionStore, ExpiryTextIsReadStrictly) {
    struct Case {
        std::string_view text;
        std::optional<std::int64_t> value;
    };
    // One leading sign is allowed, at least one digit must follow, and the whole text has to be
    // used up, so a space on either side is refused. The last two cases are the largest 64-bit
    // value and one more, which is refused rather than clamped.
    for (auto const& [text, value] :
         {Case{"17", 17}, Case{"+17", 17}, Case{"-5", -5}, Case{" 5", std::nullopt}, Case{"", std::nullopt},
          Case{"-", std::nullopt}, Case{"+", std::nullopt}, Case{"+-5", std::nullopt}, Case{"5 ", std::nullopt},
          Case{"1e3", std::nullopt}, Case{"9223372036854775807", INT64_MAX}, Case{"9223372036854775808", std::nullopt}})
        EXPECT_EQ(parse_expires_at(text), value) << "'" << text << "'";
}

TEST(SessionStore, UnreadableExpiryFailsAndDeletesNothing) {
    auto backing = std::make_shared<FailingCredentialStore>();
    ASSERT_TRUE(SessionStore(backing).save_session(sample_session()));
    // All four entries are present and only the expiry cannot be parsed. Unlike a partial session,
    // this one is kept in the backing.
    backing->put(kSessionService, account_chunk(kExpiresAtAccount, 0), " 5");
    SessionStore store(backing);
    auto const loaded = store.load_session();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message(), kStoredSessionUnreadableMessage);
    EXPECT_TRUE(loaded.error().recoverable());
    EXPECT_EQ(backing->entries_of(kSessionService).size(), 4u);
}

TEST(SessionStore, PartialSessionIsDeletedThenReadAsSignedOut) {
    auto backing = std::make_shared<FailingCredentialStore>();
    // Two of the four accounts are present. The first load reports the error and removes both, so
    // the second finds nothing and reads as signed out.
    backing->put(kSessionService, account_chunk(kAccessTokenAccount, 0), "a");
    backing->put(kSessionService, account_chunk(kIdTokenAccount, 0), "i");
    SessionStore store(backing);
    auto const loaded = store.load_session();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message(), kStoredSessionUnreadableMessage);
    EXPECT_TRUE(backing->entries_of(kSessionService).empty());
    EXPECT_EQ(store.load_session().value(), std::nullopt);
}

TEST(SessionStore, SettledLoadsNeverTouchTheStoreAgain) {
    auto backing = std::make_shared<FailingCredentialStore>();
    SessionStore store(backing);
    EXPECT_EQ(store.load_session().value(), std::nullopt);
    // Counted after the first load, so any further access shows up as a higher number. That
    // nothing was found is remembered just as a session would be.
    auto const calls = backing->calls();
    for (int index = 0; index < 3; ++index) EXPECT_EQ(store.load_session().value(), std::nullopt);
    EXPECT_EQ(backing->calls(), calls);

    // Saving fills the in-memory copy as well, so the load after it needs no read.
    ASSERT_TRUE(store.save_session(sample_session()));
    auto const after_save = backing->calls();
    EXPECT_EQ(store.load_session().value(), sample_session());
    EXPECT_EQ(backing->calls(), after_save);
}

TEST(SessionStore, FailedSaveLeavesNothingAndKeepsTheCache) {
    auto backing = std::make_shared<FailingCredentialStore>();
    SessionStore store(backing);
    ASSERT_TRUE(store.save_session(sample_session()));
    // Only the refresh token's write fails. The entries of the earlier session and any already
    // written for the newer one must all be gone afterwards, so that no mix of the two can be read
    // back.
    backing->fail_writes_of(account_chunk(kRefreshTokenAccount, 0));
    auto newer = sample_session();
    // The changed token tells the two sessions apart, so the last check can show which one stayed
    // in memory.
    newer.access_token = "newer";
    auto const saved = store.save_session(newer);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(),
              "Failed to save session to secure storage: Credential store error: write refused");
    EXPECT_FALSE(saved.error().recoverable());
    EXPECT_TRUE(backing->entries_of(kSessionService).empty());
    EXPECT_EQ(store.load_session().value(), sample_session()); // the cache was left as it was
}

TEST(SessionStore, DeleteGoesOnPastAFailureAndReportsTheFirst) {
    auto backing = std::make_shared<FailingCredentialStore>();
    SessionStore store(backing);
    ASSERT_TRUE(store.save_session(sample_session()));
    // One of the four deletes is refused. The other three must still go through, which leaves
    // exactly this entry, and the caller still gets the error.
    backing->fail_deletes_of(account_chunk(kAccessTokenAccount, 0));
    auto const deleted = store.delete_session();
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().message(),
              "Failed to clear session from secure storage: Credential store error: delete refused");
    auto const entries = backing->entries_of(kSessionService);
    EXPECT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries.contains(account_chunk(kAccessTokenAccount, 0)));
}

TEST(SessionStore, ReadFailureIsRecoverableAndLeavesTheCacheUnsettled) {
    auto backing = std::make_shared<FailingCredentialStore>();
    backing->fail_reads_of(account_chunk(kRefreshTokenAccount, 0));
    SessionStore store(backing);
    auto const loaded = store.load_session();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message(),
              "Failed to read session from secure storage: Credential store error: read refused");
    EXPECT_TRUE(loaded.error().recoverable());
    // The same store object is asked again. Had the failed read been remembered as a settled
    // result, this load could not reach the healed backing and succeed.
    backing->heal();
    EXPECT_EQ(store.load_session().value(), std::nullopt);
}

TEST(SessionStore, NoKeyringIsSecureStorageUnavailable) {
    auto backing = std::make_shared<FailingCredentialStore>();
    backing->set_no_keyring(true);
    SessionStore store(backing);
    // Loading, saving and deleting must all report the missing keyring in the same way, not with
    // their own read, save or clear messages. Unlike a failed read, it is not recoverable.
    for (auto const& error :
         {store.load_session().error(), store.save_session(sample_session()).error(), store.delete_session().error()}) {
        EXPECT_TRUE(error.message().starts_with("Secure storage is unavailable: No keyring is available"))
            << error.message();
        EXPECT_FALSE(error.recoverable());
        EXPECT_EQ(error.kind(), AppError::Kind::Auth);
    }
}

TEST(SessionStore, ValueOverFiveHundredChunksIsRefusedWithTheSaveError) {
    auto backing = std::make_shared<FailingCredentialStore>();
    SessionStore store(backing);
    auto session = sample_session();
    // 500 chunks of 1000 characters hold 500,000, so one character more would need chunk 501.
    session.id_token = std::string(500 * 1000 + 1, 'x');
    auto const saved = store.save_session(session);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().message().starts_with("Failed to save session to secure storage: "));
    EXPECT_TRUE(backing->entries_of(kSessionService).empty());
}

// The real Secret Service (tests/support/with-keyring provides one).
TEST(SessionStoreSecretService, ThreeChunkRoundTripAndShorterResave) {
    // Without a Secret Service on the bus the test is skipped, not failed.
    if (!platform::check_secret_service()) GTEST_SKIP() << "no Secret Service on this bus";
    auto keyring = platform::make_secret_service_store();
    // This keyring can outlive the test, so a session left by an earlier run is deleted first. The
    // result is ignored because only a clean start matters here.
    SessionStore store(keyring);
    (void)store.delete_session();
    auto session = sample_session();
    session.id_token = std::string(2500, 'k');
    ASSERT_TRUE(store.save_session(session));
    EXPECT_EQ(SessionStore(keyring).load_session().value(), session);
    EXPECT_EQ(keyring->get(kSessionService, account_chunk(kIdTokenAccount, 2)).value(), std::string(500, 'k'));

    session.id_token = "short";
    ASSERT_TRUE(store.save_session(session));
    // Reading an entry that does not exist succeeds with an empty optional, so absence can be told
    // apart from a failed read.
    EXPECT_EQ(keyring->get(kSessionService, account_chunk(kIdTokenAccount, 1)).value(), std::nullopt);
    EXPECT_EQ(keyring->get(kSessionService, account_chunk(kIdTokenAccount, 2)).value(), std::nullopt);
    ASSERT_TRUE(store.delete_session());
    EXPECT_EQ(SessionStore(keyring).load_session().value(), std::nullopt);
    // Erasing an absent entry is likewise no error; false says that there was nothing to remove.
    EXPECT_EQ(keyring->erase(kSessionService, account_chunk(kIdTokenAccount, 0)).value(), false);
}

} // namespace
} // namespace lodra::auth
