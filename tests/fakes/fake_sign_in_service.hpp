// A loopback stand-in for the hosted sign-in service (cpp-httplib):
//   GET  /oauth2/authorize, /signup  302 to the redirect URI with a fresh
//                                    code and the state (or a scripted error)
//   POST /oauth2/token               the authorization-code grant (form order,
//                                    client id, redirect URI, PKCE S256, one
//                                    use per code, no Authorization header
//                                    checked) and the refresh-token grant
// Tokens are JWTs minted here (unsigned; the program does not verify them).
// A scripted reply replaces the next token answer; `hold_token_replies`
// makes token answers wait until released.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>
#include <openssl/sha.h>

#include "core/base64url.hpp"
#include "core/json.hpp"
#include "support/loopback_server.hpp"

namespace lodra::testing {

// Plays the browser and token steps of an OAuth sign-in, so a test can run the whole flow without
// a real identity provider. An authorize call stores the PKCE challenge under a new code and
// redirects with it; the token call looks that code up, compares the hashed verifier and issues
// tokens for the current account. One mutex guards the scripted settings, the open codes and the
// records, and the private helpers that answer token calls run with it already held. Token calls
// can be parked, and parked calls must be released before they get an answer.
struct ScriptedReply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
};

struct FakeAccount {
    std::string sub = "sub-123";
    std::string email = "ada@example.com";
    // When empty, the name claim is left out of the ID token altogether rather than written as
    // null.
    std::optional<std::string> name = std::string("Ada");
};

// Joins header, claims and a fixed third part with dots; that last part is plain text, so a real
// signature check would fail.
inline std::string mint_jwt(OrderedJson const& claims) {
    return base64url::encode(std::string_view(R"({"alg":"none"})")) + "." + base64url::encode(claims.dump()) + ".sig";
}

class FakeSignInService {
public:
    static constexpr char const* kClientId = "fakeclientid0123456789abcd";
    static constexpr char const* kRedirectUri = "http://127.0.0.1:52847/callback";

    FakeSignInService() {
        // One handler serves both paths, so sign-in and sign-up share the same codes and the same
        // scripted error.
        auto authorize = [this](httplib::Request const& request, httplib::Response& response) {
            std::lock_guard const lock(mutex_);
            if (request.get_param_value("client_id") != kClientId ||
                request.get_param_value("redirect_uri") != kRedirectUri ||
                request.get_param_value("code_challenge_method") != "S256") {
                response.status = 400;
                return;
            }
            std::string location = std::string(kRedirectUri) + "?";
            // The error stays in force for later calls until set_authorize_error() gets an empty
            // optional. No code is minted meanwhile, but the state is still returned.
            if (authorize_error_) {
                location += "error=" + *authorize_error_;
            } else {
                // The counter is raised first, so the first redirect carries "code=code-1" and its
                // challenge waits in codes_ for the token call.
                std::string const code = "code-" + std::to_string(++next_code_);
                codes_[code] = request.get_param_value("code_challenge");
                location += "code=" + code;
            }
            location += "&state=" + request.get_param_value("state");
            response.status = 302;
            response.set_header("Location", location);
        };
        peer_.server().Get("/oauth2/authorize", authorize);
        peer_.server().Get("/signup", authorize);
        peer_.server().Post("/oauth2/token", [this](httplib::Request const& request, httplib::Response& response) {
            answer_token(request, response);
        });
        peer_.start();
    }

    ~FakeSignInService() {
        // A parked handler would keep its server thread busy, so the hold is lifted before the
        // server is stopped.
        release_token_replies();
        peer_.stop();
    }

    std::string base_url() const { return peer_.url(""); }
    int port() const { return peer_.port(); }

    void set_account(FakeAccount account) {
        std::lock_guard const lock(mutex_);
        account_ = std::move(account);
    }
    // Changes only the expires_in member of later answers; the minted tokens carry no expiry claim
    // of their own.
    void set_expires_in(std::int64_t seconds) {
        std::lock_guard const lock(mutex_);
        expires_in_ = seconds;
    }
    void set_authorize_error(std::optional<std::string> error) {
        std::lock_guard const lock(mutex_);
        authorize_error_ = std::move(error);
    }
    // The next token request (of either grant) gets this answer instead.
    void script_next_token_reply(ScriptedReply reply) {
        std::lock_guard const lock(mutex_);
        scripted_.push_back(std::move(reply));
    }
    // Token answers wait until release_token_replies().
    void hold_token_replies() {
        std::lock_guard const lock(mutex_);
        holding_ = true;
    }
    void release_token_replies() {
        std::lock_guard const lock(mutex_);
        holding_ = false;
        released_.notify_all();
    }
    // Blocks until `count` token requests have arrived.
    bool wait_for_token_requests(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, limit, [&] { return received_ >= count; });
    }
    // A code minted by /oauth2/authorize for this challenge (the test road
    // that skips the browser).
    std::string mint_code(std::string const& challenge) {
        std::lock_guard const lock(mutex_);
        std::string const code = "code-" + std::to_string(++next_code_);
        codes_[code] = challenge;
        return code;
    }

    struct TokenRequest {
        std::string body;
        std::vector<std::string> field_order;
        std::map<std::string, std::string> fields;
        bool had_authorization = false;
        std::string refusal; // why the fake refused it, empty when accepted
    };
    std::vector<TokenRequest> token_requests() const {
        std::lock_guard const lock(mutex_);
        return token_requests_;
    }

    // The tokens the fake has issued, to look for in logs.
    std::vector<std::string> issued_secrets() const {
        std::lock_guard const lock(mutex_);
        return issued_;
    }

    // Takes no lock, which lets issue() call it while the mutex is held; locking here would
    // deadlock that path.
    std::string id_token_for(FakeAccount const& account) const {
        OrderedJson claims{{"sub", account.sub}, {"email", account.email}, {"iss", "fake"}};
        if (account.name) claims["name"] = *account.name;
        return mint_jwt(claims);
    }

private:
    static std::string s256(std::string const& verifier) {
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<unsigned char const*>(verifier.data()), verifier.size(), digest);
        // The length is passed explicitly because the raw digest may contain zero bytes.
        return base64url::encode(std::string_view(reinterpret_cast<char const*>(digest), sizeof digest));
    }

    // The client sees only the error code; the reason goes into the record for the test to read.
    void refuse(TokenRequest& record, httplib::Response& response, std::string const& error, std::string why) {
        record.refusal = std::move(why);
        response.status = 400;
        response.set_content(OrderedJson{{"error", error}}.dump(), "application/json");
    }

    void answer_token(httplib::Request const& request, httplib::Response& response) {
        std::unique_lock lock(mutex_);
        TokenRequest record;
        record.body = request.body;
        record.had_authorization = request.has_header("Authorization");
        std::size_t start = 0;
        // The body is split by hand to keep the order of the fields. "a=1&b" gives the names a and
        // b, with b empty. A repeated name appears twice in field_order, while the map keeps its
        // last value. Names stay as sent; values are decoded, with "+" read as a space.
        while (start <= request.body.size()) {
            auto const amp = request.body.find('&', start);
            std::string const part = request.body.substr(start, amp - start);
            auto const equals = part.find('=');
            std::string const name = part.substr(0, equals);
            record.field_order.push_back(name);
            record.fields[name] =
                equals == std::string::npos ? "" : httplib::detail::decode_url(part.substr(equals + 1), true);
            if (amp == std::string::npos) break;
            start = amp + 1;
        }
        ++received_;
        arrived_.notify_all();
        // Waiting gives up the mutex, so the test can still change the account, the expiry or the
        // scripted replies, and the answer below uses what is set at release.
        released_.wait(lock, [&] { return !holding_; });

        if (!scripted_.empty()) {
            auto const reply = scripted_.front();
            scripted_.erase(scripted_.begin());
            response.status = reply.status;
            response.set_content(reply.body, reply.content_type);
        } else if (record.had_authorization) {
            refuse(record, response, "invalid_request", "an Authorization header was sent");
        } else if (record.fields["client_id"] != kClientId) {
            refuse(record, response, "invalid_client", "wrong client id");
        } else if (record.fields["grant_type"] == "authorization_code") {
            answer_code_grant(record, response);
        } else if (record.fields["grant_type"] == "refresh_token") {
            answer_refresh_grant(record, response);
        } else {
            refuse(record, response, "unsupported_grant_type", "unknown grant");
        }
        // Recorded last, once the refusal is known, so the list follows the order of answers
        // rather than of arrivals.
        token_requests_.push_back(std::move(record));
    }

    void answer_code_grant(TokenRequest& record, httplib::Response& response) {
        std::vector<std::string> const order{"grant_type", "client_id", "code", "code_verifier", "redirect_uri"};
        // The whole list must match, so a missing, extra or repeated field is refused too. This
        // and the redirect check come before the lookup and leave the code usable.
        if (record.field_order != order) return refuse(record, response, "invalid_request", "form order");
        if (record.fields["redirect_uri"] != kRedirectUri)
            return refuse(record, response, "invalid_grant", "redirect URI");
        auto const found = codes_.find(record.fields["code"]);
        if (found == codes_.end()) return refuse(record, response, "invalid_grant", "unknown or used code");
        std::string const challenge = found->second;
        // Erased before the verifier is compared, so a wrong verifier also spends the code. The
        // challenge is copied first because erasing invalidates the iterator.
        codes_.erase(found);
        if (s256(record.fields["code_verifier"]) != challenge)
            return refuse(record, response, "invalid_grant", "PKCE verifier");
        issue(response, true);
    }

    // The token's value is not compared with those issued, and the answer brings no new refresh
    // token, so the client has to keep the one it has.
    void answer_refresh_grant(TokenRequest& record, httplib::Response& response) {
        std::vector<std::string> const order{"grant_type", "client_id", "refresh_token"};
        if (record.field_order != order) return refuse(record, response, "invalid_request", "form order");
        issue(response, false);
    }

    void issue(httplib::Response& response, bool with_refresh_token) {
        // The raised counter makes each access token differ even for the same account, and the
        // refresh token below reuses the number. A first code grant gives n 1 and "refresh-1"; a
        // refresh then gives n 2 alone, and the next code grant "refresh-3".
        std::string const access = mint_jwt(OrderedJson{
            {"sub", account_.sub}, {"scope", "openid email profile lodra-api/ai.invoke"}, {"n", ++next_token_}});
        std::string const id = id_token_for(account_);
        OrderedJson body{{"access_token", access}, {"id_token", id}};
        if (with_refresh_token) {
            std::string const refresh = "refresh-" + std::to_string(next_token_);
            body["refresh_token"] = refresh;
            issued_.push_back(refresh);
        }
        body["expires_in"] = expires_in_;
        body["token_type"] = "Bearer";
        issued_.push_back(access);
        issued_.push_back(id);
        response.set_content(body.dump(), "application/json");
    }

    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::condition_variable arrived_;
    bool holding_ = false;
    FakeAccount account_;
    std::int64_t expires_in_ = 3600;
    std::optional<std::string> authorize_error_;
    std::map<std::string, std::string> codes_; // code -> challenge
    std::vector<ScriptedReply> scripted_;
    std::vector<TokenRequest> token_requests_;
    std::vector<std::string> issued_;
    std::size_t received_ = 0;
    int next_code_ = 0;
    int next_token_ = 0;
    // Declared last so that it is destroyed first, while the state its handlers use still exists.
    LoopbackServer peer_;
};

} // namespace lodra::testing
