/*
 * Saves, loads and deletes the session as numbered chunks in the credential store, with a copy in
 * memory that load_session tries first. A session counts only when all four accounts are present,
 * so a save that fails partway deletes everything again. The mutex here covers the cached copy
 * alone. Store operations are not guarded by it, so callers that write must keep their writes in
 * order themselves.
 */
#include "auth/session_store.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "core/text.hpp"

namespace lodra::auth {

namespace {

// load_session and save_session pair their values with these accounts by position, so the order
// must match in all three places. Index 3 is the expiry.
constexpr std::string_view kLogicalAccounts[] = {kAccessTokenAccount, kIdTokenAccount, kRefreshTokenAccount,
                                                 kExpiresAtAccount};

std::string chunk_account(std::string_view account, std::size_t index) { return fmt::format("{}-{}", account, index); }

// Each store failure gets the text of the operation it broke, except that a
// store without any keyring is "unavailable" whatever was attempted.
AppError store_error(AppError const& error, std::string_view what, bool recoverable) {
    // Checked first because signing in again cannot help without a keyring, so the error is not
    // recoverable even for a read.
    if (platform::is_keyring_missing(error))
        return AppError::auth(fmt::format("Secure storage is unavailable: {}", error.message()), false);
    return AppError::auth(fmt::format("{}: {}", what, error.message()), recoverable);
}

AppError read_error(AppError const& error) {
    return store_error(error, "Failed to read session from secure storage", true);
}
AppError clear_error(AppError const& error) {
    return store_error(error, "Failed to clear session from secure storage", false);
}
AppError save_error(AppError const& error) {
    return store_error(error, "Failed to save session to secure storage", false);
}

// The value cut after every kChunkScalarValues scalar values.
std::vector<std::string_view> cut_into_chunks(std::string_view value) {
    // The pieces are views into value, which must outlive them. 2500 ASCII characters give pieces
    // of 1000, 1000 and 500.
    std::vector<std::string_view> chunks;
    std::size_t start = 0;
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < value.size()) {
        std::size_t const length = text::utf8_sequence_length(value, pos);
        // A length of 0 marks a byte that starts no valid sequence. It counts as one character, so
        // the loop moves on and the byte is kept.
        pos += length == 0 ? 1 : length;
        if (++count == kChunkScalarValues) {
            chunks.push_back(value.substr(start, pos - start));
            start = pos;
            count = 0;
        }
    }
    // Adds the remainder. A value of exactly 2000 characters gets no empty third piece, while an
    // empty value still gets one piece, so that it reads back as present and not as missing.
    if (start < value.size() || chunks.empty()) chunks.push_back(value.substr(start));
    return chunks;
}

} // namespace

std::optional<std::int64_t> parse_expires_at(std::string_view text) {
    // std::from_chars accepts a minus but no plus, so the plus is removed here. Without the second
    // test "+-5" would then pass as -5.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    std::int64_t value = 0;
    if (text.empty() || text == "-") return std::nullopt;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Refuses numbers outside the 64-bit range, and text with anything after the digits, such as
    // "12x".
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

AppError unreadable_session_error() { return AppError::auth(kStoredSessionUnreadableMessage, true); }

Result<std::optional<std::string>> SessionStore::read_chunked_secret(std::string_view account) {
    std::string joined;
    for (std::size_t index = 0; index < kMaxChunks; ++index) {
        auto chunk = store_->get(kSessionService, chunk_account(account, index));
        if (!chunk) return fail(read_error(chunk.error()));
        if (!*chunk) {
            // A missing chunk 0 means the account does not exist. A gap at any later index is just
            // the end of the value.
            if (index == 0) return std::optional<std::string>();
            break;
        }
        joined += **chunk;
    }
    return std::optional<std::string>(std::move(joined));
}

Result<void> SessionStore::clear_chunked_secret(std::string_view account) {
    std::optional<AppError> first_failure;
    for (std::size_t index = 0; index < kMaxChunks; ++index) {
        auto removed = store_->erase(kSessionService, chunk_account(account, index));
        if (!removed) {
            // Without a keyring each further attempt would fail the same way, so this is the one
            // failure that ends the loop early.
            if (platform::is_keyring_missing(removed.error())) return fail(clear_error(removed.error()));
            if (!first_failure) first_failure = clear_error(removed.error());
            // A failed deletion does not tell whether the chunk existed, so the later ones are
            // still tried.
            continue;
        }
        if (!*removed) break;
    }
    if (first_failure) return fail(std::move(*first_failure));
    return {};
}

Result<void> SessionStore::write_chunked_secret(std::string_view account, std::string_view value) {
    // Old chunks must go first. If three were stored and the new value needs one, chunks 1 and 2
    // would otherwise be joined to the new chunk 0 on the next read.
    TRY(clear_chunked_secret(account));
    auto const chunks = cut_into_chunks(value);
    // By now the old value is already cleared, so a refusal here leaves the account empty.
    if (chunks.size() > kMaxChunks)
        return fail(AppError::auth(
            fmt::format("Failed to save session to secure storage: the value needs more than {} parts", kMaxChunks),
            false));
    for (std::size_t index = 0; index < chunks.size(); ++index) {
        if (auto written = store_->set(kSessionService, chunk_account(account, index), chunks[index]); !written)
            return fail(save_error(written.error()));
    }
    return {};
}

Result<std::optional<StoredSession>> SessionStore::load_session() {
    {
        std::lock_guard const lock(cache_mutex_);
        if (auto const* stored = std::get_if<StoredSession>(&cache_.value)) return std::optional(*stored);
        // Signed out is remembered as well, so a program without a session does not ask the store
        // each time.
        if (std::holds_alternative<SessionCache::SignedOut>(cache_.value)) return std::optional<StoredSession>();
    }
    std::optional<std::string> values[4];
    for (std::size_t index = 0; index < 4; ++index) values[index] = TRY(read_chunked_secret(kLogicalAccounts[index]));

    std::size_t const present = static_cast<std::size_t>(
        std::count_if(std::begin(values), std::end(values),
                      [](std::optional<std::string> const& value) { return value.has_value(); }));
    if (present == 0) {
        set_cached_session({SessionCache::SignedOut{}});
        return std::optional<StoredSession>();
    }
    if (present < 4) {
        // If this deletion fails, its error is returned in place of the unreadable one. Neither
        // failure here settles the cache, so the next call reads the store again.
        TRY(delete_session());
        return fail(unreadable_session_error());
    }
    auto const expires_at = parse_expires_at(*values[3]);
    if (!expires_at) return fail(unreadable_session_error());
    StoredSession session{.access_token = std::move(*values[0]),
                          .id_token = std::move(*values[1]),
                          .refresh_token = std::move(*values[2]),
                          .expires_at = *expires_at};
    // Caches a copy before the session is moved into the result.
    set_cached_session({session});
    return std::optional(std::move(session));
}

Result<void> SessionStore::save_session(StoredSession const& session) {
    std::string const expires_at = std::to_string(session.expires_at);
    std::string_view const values[] = {session.access_token, session.id_token, session.refresh_token, expires_at};
    for (std::size_t index = 0; index < 4; ++index) {
        // Cleans up all four accounts, including those not reached yet. The result of the cleanup
        // is dropped so that the caller sees the write error that caused it.
        if (auto written = write_chunked_secret(kLogicalAccounts[index], values[index]); !written) {
            (void)delete_session();
            return written;
        }
    }
    // Reached only after all four writes, so memory never holds a session that the store took in
    // part.
    set_cached_session({session});
    return {};
}

Result<void> SessionStore::delete_session() {
    std::optional<AppError> first_failure;
    for (auto const account : kLogicalAccounts) {
        // Stopping at the first failure would leave the remaining tokens in the store.
        if (auto cleared = clear_chunked_secret(account); !cleared && !first_failure)
            first_failure = std::move(cleared).error();
    }
    if (first_failure) return fail(std::move(*first_failure));
    return {};
}

void SessionStore::set_cached_session(SessionCache cache) {
    std::lock_guard const lock(cache_mutex_);
    cache_ = std::move(cache);
}

} // namespace lodra::auth
