// Tests of http::Client against real loopback peers (cpp-httplib on
// 127.0.0.1): answers with status, headers and bodies; the URL rule (https,
// or http to loopback only) on the first hop and on redirects; time and size
// limits; streamed downloads with progress, cancellation and clean-up; TLS
// verification with a self-signed certificate made by openssl at test time.
#include "platform/http_client.hpp"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/loopback_server.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace lodra::http {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Kind = Error::Kind;

// Binary mode keeps the bytes as they are on disk, so a download can be compared with sample_body
// byte for byte. A file that cannot be opened gives an empty string, not an error.
std::string read_file(fs::path const& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A body of `size` bytes that is not one repeated byte.
std::string sample_body(std::size_t size) {
    std::string body(size, '\0');
    // Steps of 7 visit all 26 letters before repeating, and i / 251 shifts the pattern by one
    // letter every 251 bytes, so a lost, doubled or moved block shows up in a comparison. The text
    // starts "ahovc": i = 4 gives 28 % 26 = 2, which is 'c'. A byte depends only on its index, so
    // a shorter body is a prefix of a longer one.
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return body;
}

// GoogleTest builds a new fixture for each test, so every test has its own client, peer and
// directory and no test sees another's files. The tests pick a behaviour of the peer by its path.
class HttpClient : public ::testing::Test {
protected:
    void SetUp() override {
        auto& s = peer_.server();
        s.Get("/hello", [](httplib::Request const&, httplib::Response& res) {
            res.set_header("X-Lodra-Test", "yes");
            res.set_content("hi there", "text/plain");
        });
        s.Get("/status/500", [](httplib::Request const&, httplib::Response& res) {
            res.status = 500;
            res.set_content("broken", "text/plain");
        });
        s.Post("/echo", [](httplib::Request const& req, httplib::Response& res) {
            // Content type and body come back joined by a bar, so one string comparison checks
            // both.
            res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
        });
        s.Get("/echo-auth", [](httplib::Request const& req, httplib::Response& res) {
            // The marker tells a header that was not sent apart from one sent with an empty value.
            res.set_content(req.has_header("Authorization") ? req.get_header_value("Authorization") : "<none>",
                            "text/plain");
        });
        s.Get("/to-hello", [](httplib::Request const&, httplib::Response& res) { res.set_redirect("/hello"); });
        // Redirects to itself, so only the client's own limit on hops can end the request.
        s.Get("/loop", [](httplib::Request const&, httplib::Response& res) { res.set_redirect("/loop"); });
        s.Get("/to-outside", [](httplib::Request const&, httplib::Response& res) {
            res.set_redirect("http://example.com/update.bin");
        });
        // Leads back to the same server and port under another host name, so the host is the only
        // thing that changes. The port is read when a request arrives, because it is needed from a
        // running peer; that is why the handler captures the fixture.
        s.Get("/to-localhost-auth", [this](httplib::Request const&, httplib::Response& res) {
            res.set_redirect("http://localhost:" + std::to_string(peer_.port()) + "/echo-auth");
        });
        s.Get("/to-same-auth", [](httplib::Request const&, httplib::Response& res) { res.set_redirect("/echo-auth"); });
        // A 303 tells the client to fetch the target with GET. /hello is registered for GET only,
        // so a repeated POST would not get its body.
        s.Post("/post-then-see-other",
               [](httplib::Request const&, httplib::Response& res) { res.set_redirect("/hello", 303); });
        s.Get("/slow", [](httplib::Request const&, httplib::Response& res) {
            // Has to stay well above the 150 ms limit that TimesOutAndCapsBodies sets, or that
            // test would get an answer.
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            res.set_content("late", "text/plain");
        });
        s.Get("/big", [](httplib::Request const&, httplib::Response& res) {
            res.set_content(sample_body(300'000), "application/octet-stream");
        });
        // Announces the whole length, sends half, then drops the connection.
        s.Get("/truncated", [](httplib::Request const&, httplib::Response& res) {
            // The first number becomes the Content-Length. The library calls the provider again
            // with the offset reached so far: at 0 it writes 50,000 bytes, at 50,000 it returns
            // false, which ends the response with half the announced length missing.
            res.set_content_provider(100'000, "application/octet-stream",
                                     [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset >= 50'000) return false;
                                         std::string const half = sample_body(50'000);
                                         sink.write(half.data(), half.size());
                                         return true;
                                     });
        });
        // Three pieces with a pause between them, the way a model's reply arrives.
        s.Get("/pieces", [](httplib::Request const&, httplib::Response& res) {
            // A chunked answer carries no Content-Length, so the client cannot know the size in
            // advance. The offset counts the bytes written so far and serves as the state: 0 sends
            // "one", 3 sends "two", 6 sends "six", and 9 finishes.
            res.set_chunked_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= 9) {
                    // Without done() the library would go on asking for more data and the answer
                    // would never end.
                    sink.done();
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                std::string const piece = offset == 0 ? "one" : offset == 3 ? "two" : "six";
                sink.write(piece.data(), piece.size());
                return true;
            });
        });
        // Sends one piece, then nothing until the client gives up.
        s.Get("/stall", [](httplib::Request const&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
                if (offset == 0) {
                    sink.write("first", 5);
                    return true;
                }
                // The pause keeps the wait from spinning. Once the client has closed the
                // connection the sink is no longer writable, and returning false lets the server
                // thread leave the handler.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                return sink.is_writable();
            });
        });
        // Starts only after all routes are registered, so no request can meet a table that is
        // still being changed.
        peer_.start();
    }

    // Uses the default options. Tests that need other limits or another trust store build a Client
    // of their own.
    Client client_;
    testing::LoopbackServer peer_;
    testing::TempDir dir_;
};

TEST_F(HttpClient, GetGivesStatusHeadersAndBody) {
    auto const response = client_.send(Request::get(peer_.url("/hello")));
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->status, 200);
    EXPECT_TRUE(response->ok());
    EXPECT_EQ(response->body, "hi there");
    // The peer sends X-Lodra-Test, and the lookup asks for it in lower case.
    EXPECT_EQ(response->header("x-lodra-test"), "yes"); // names match without case
    EXPECT_EQ(response->header("Content-Type"), "text/plain");
    EXPECT_EQ(response->header("X-Missing"), std::nullopt);
    EXPECT_EQ(response->url, peer_.url("/hello"));
}

TEST_F(HttpClient, ErrorStatusesAreAnswersNotFailures) {
    // No route matches this path, so the 404 comes from the server library itself. The result
    // still holds a response: an error means that no usable answer arrived, while ok() judges the
    // status.
    auto const missing = client_.send(Request::get(peer_.url("/nothing-here")));
    ASSERT_TRUE(missing) << missing.error().message;
    EXPECT_EQ(missing->status, 404);
    EXPECT_FALSE(missing->ok());

    auto const broken = client_.send(Request::get(peer_.url("/status/500")));
    ASSERT_TRUE(broken) << broken.error().message;
    EXPECT_EQ(broken->status, 500);
    EXPECT_EQ(broken->body, "broken");
}

TEST_F(HttpClient, PostsJsonAndFormBodies) {
    auto const json = client_.send(Request::post_json(peer_.url("/echo"), Json{{"b", 2}, {"a", "x"}}));
    ASSERT_TRUE(json) << json.error().message;
    // The keys come out sorted and without spaces, although "b" was given before "a".
    EXPECT_EQ(json->body, R"(application/json|{"a":"x","b":2})");

    auto const form = client_.send(
        Request::post_form(peer_.url("/echo"), {{"grant_type", "authorization_code"}, {"code", "a b&c=d/é"}}));
    ASSERT_TRUE(form) << form.error().message;
    // Only the separators between fields stay bare. Inside the value the space becomes +, the
    // characters &, = and / are escaped so that they cannot be read as separators, and é becomes
    // its two UTF-8 bytes, C3 A9.
    EXPECT_EQ(form->body, "application/x-www-form-urlencoded|grant_type=authorization_code&code=a+b%26c%3Dd%2F%C3%A9");
}

TEST_F(HttpClient, FollowsRedirectsAndChecksEveryHop) {
    auto const followed = client_.send(Request::get(peer_.url("/to-hello")));
    ASSERT_TRUE(followed) << followed.error().message;
    EXPECT_EQ(followed->body, "hi there");
    // The response carries the URL of the last hop, not the one that was asked for.
    EXPECT_EQ(followed->url, peer_.url("/hello"));

    auto const see_other = client_.send(Request::post_json(peer_.url("/post-then-see-other"), Json::object()));
    ASSERT_TRUE(see_other) << see_other.error().message;
    EXPECT_EQ(see_other->body, "hi there"); // the 303 became a GET

    auto const looping = client_.send(Request::get(peer_.url("/loop")));
    ASSERT_FALSE(looping);
    EXPECT_EQ(looping.error().kind, Kind::Redirects);
    // The message names the URL the caller asked for, here the same as every later hop.
    EXPECT_EQ(looping.error().message, "More than 5 redirects from " + peer_.url("/loop"));

    // Plain http may only stay on loopback, also after a redirect.
    auto const outside = client_.send(Request::get(peer_.url("/to-outside")));
    ASSERT_FALSE(outside);
    // InsecureUrl, not a connection error, shows that the target was judged by the URL rule before
    // it was contacted, so the test needs no network.
    EXPECT_EQ(outside.error().kind, Kind::InsecureUrl);
    EXPECT_EQ(outside.error().message,
              "Refusing plain http to a host that is not loopback: http://example.com/update.bin");
}

TEST_F(HttpClient, AuthorizationStaysWithItsHost) {
    std::vector<Header> const auth{{"Authorization", "Bearer secret"}};
    auto const same = client_.send(Request::get(peer_.url("/to-same-auth"), auth));
    ASSERT_TRUE(same) << same.error().message;
    EXPECT_EQ(same->body, "Bearer secret");

    auto const other = client_.send(Request::get(peer_.url("/to-localhost-auth"), auth));
    ASSERT_TRUE(other) << other.error().message;
    EXPECT_EQ(other->body, "<none>");
}

struct UrlCase {
    std::string_view url;
    std::optional<Kind> refusal; // nothing: allowed
};

// GoogleTest finds this overload through the namespace of UrlCase and prints the URL in failure
// messages instead of the raw bytes of the struct. It has to stay in the same namespace as the
// type.
void PrintTo(UrlCase const& c, std::ostream* out) { *out << '"' << c.url << '"'; }

class HttpUrlRule : public ::testing::TestWithParam<UrlCase> {};

TEST_P(HttpUrlRule, AllowsHttpsAndLoopbackHttpOnly) {
    auto const checked = check_url(GetParam().url);
    if (!GetParam().refusal) {
        EXPECT_TRUE(checked) << checked.error().message;
    } else {
        // ASSERT leaves the test at once, so error() is not read from a result that holds a value.
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().kind, *GetParam().refusal);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpUrlRule,
    ::testing::Values(UrlCase{"https://example.com/latest.json", std::nullopt},
                      UrlCase{"HTTPS://Example.com/", std::nullopt}, UrlCase{"http://127.0.0.1:8080/x", std::nullopt},
                      UrlCase{"http://127.1.2.3/x", std::nullopt}, UrlCase{"http://localhost:1420/", std::nullopt},
                      UrlCase{"http://[::1]:8080/", std::nullopt}, UrlCase{"http://example.com/", Kind::InsecureUrl},
                      UrlCase{"http://127.0.0.1.example.com/", Kind::InsecureUrl},
                      UrlCase{"http://localhost.example.com/", Kind::InsecureUrl},
                      UrlCase{"http://[::2]/", Kind::InsecureUrl}, UrlCase{"http://10.0.0.1/", Kind::InsecureUrl},
                      UrlCase{"ftp://example.com/file", Kind::InvalidUrl},
                      UrlCase{"file:///etc/passwd", Kind::InvalidUrl}, UrlCase{"not a url", Kind::InvalidUrl},
                      UrlCase{"", Kind::InvalidUrl}));

TEST_F(HttpClient, RefusesBeforeConnectingWhenTheRuleFails) {
    auto const refused = client_.send(Request::get("http://example.com/latest.json"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::InsecureUrl);

    // Nothing exists under this name beforehand, so the check below shows that a refused download
    // does not even create its file.
    auto const not_created = client_.download(Request::get("http://example.com/x"), dir_ / "x.bin");
    ASSERT_FALSE(not_created);
    EXPECT_EQ(not_created.error().kind, Kind::InsecureUrl);
    EXPECT_FALSE(fs::exists(dir_ / "x.bin"));
}

TEST_F(HttpClient, TimesOutAndCapsBodies) {
    auto request = Request::get(peer_.url("/slow"));
    // Far below the 800 ms that /slow waits before it answers.
    request.timeout = std::chrono::milliseconds(150);
    auto const slow = client_.send(request);
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().kind, Kind::Timeout);
    // Only the start is fixed, because the rest of the text describes the timeout in words this
    // test does not depend on.
    EXPECT_THAT(slow.error().message, StartsWith("GET " + peer_.url("/slow") + ": "));

    // The cap belongs to the client and applies to bodies that send() collects in memory; /big
    // answers with 300,000 bytes.
    Client small({.max_body_bytes = 1000});
    auto const big = small.send(Request::get(peer_.url("/big")));
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().kind, Kind::TooLarge);
    EXPECT_EQ(big.error().message, "The answer of " + peer_.url("/big") + " is larger than 1000 bytes");
}

TEST_F(HttpClient, StreamHandsOverStatusHeadersThenPiecesInOrder) {
    std::vector<std::string> events;
    StreamHandlers handlers;
    handlers.on_response = [&](long status, std::vector<Header> const& headers) {
        // Status and content type become one entry in the same list as the pieces, so the list
        // also records that they came first.
        events.push_back(fmt::format("{} {}", status, find_header(headers, "content-type").value_or("?")));
        return true;
    };
    handlers.on_chunk = [&](std::string_view chunk) {
        events.emplace_back(chunk);
        return true;
    };
    auto const result = client_.stream(Request::get(peer_.url("/pieces")), handlers);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->received, 9u);
    EXPECT_FALSE(result->stopped);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "200 text/plain");
    std::string body;
    // Starts at 1 because entry 0 is the status line. The pieces are joined before comparing,
    // since the network may merge or split what the peer wrote; only their order and content are
    // fixed.
    for (std::size_t i = 1; i < events.size(); ++i) body += events[i];
    EXPECT_EQ(body, "onetwosix");
}

TEST_F(HttpClient, StreamStopsWhenACallbackSaysSo) {
    std::string seen;
    StreamHandlers handlers;
    handlers.on_chunk = [&](std::string_view chunk) {
        seen += chunk;
        return false;
    };
    // /stall does not finish while the client stays connected, so a return well before any timeout
    // comes from the callback's false. Stopping this way counts as success with stopped set, not
    // as an error.
    auto const result = client_.stream(Request::get(peer_.url("/stall")), handlers);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_TRUE(result->stopped);
    EXPECT_EQ(seen, "first");

    StreamHandlers refuse_status;
    bool chunk_seen = false;
    // Returns false for the 500, which must end the stream before any of the body "broken" reaches
    // on_chunk.
    refuse_status.on_response = [](long status, std::vector<Header> const&) { return status == 200; };
    refuse_status.on_chunk = [&](std::string_view) { return chunk_seen = true; };
    auto const missing = client_.stream(Request::get(peer_.url("/status/500")), refuse_status);
    ASSERT_TRUE(missing) << missing.error().message;
    EXPECT_TRUE(missing->stopped);
    EXPECT_EQ(missing->status, 500);
    EXPECT_FALSE(chunk_seen);
}

TEST_F(HttpClient, StreamFollowsNoRedirect) {
    bool chunk_seen = false;
    StreamHandlers handlers;
    handlers.on_chunk = [&](std::string_view) { return chunk_seen = true; };
    auto const result = client_.stream(Request::get(peer_.url("/to-hello")), handlers);
    ASSERT_TRUE(result) << result.error().message;
    // The redirect itself is the result. With send() the same path would end at /hello with status
    // 200.
    EXPECT_EQ(result->status, 302);
}

TEST_F(HttpClient, StreamHasATotalLimitACapAndCanBeCancelled) {
    auto request = Request::get(peer_.url("/stall"));
    // Covers the whole stream, not just the wait for an answer: /stall sends its headers and first
    // piece at once and then goes silent, so the limit runs out in the middle of the body.
    request.timeout = std::chrono::milliseconds(300);
    std::string seen;
    StreamHandlers handlers;
    handlers.on_chunk = [&](std::string_view chunk) {
        seen += chunk;
        return true;
    };
    auto const stalled = client_.stream(request, handlers);
    ASSERT_FALSE(stalled);
    EXPECT_EQ(stalled.error().kind, Kind::Timeout);
    EXPECT_EQ(seen, "first"); // the pieces before the limit were handed over

    StreamHandlers capped;
    // This cap is set for one stream through its handlers, unlike max_body_bytes, which is an
    // option of the client. No on_chunk is set, so the cap has to work without a callback too.
    capped.max_bytes = 1000;
    auto const big = client_.stream(Request::get(peer_.url("/big")), capped);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().kind, Kind::TooLarge);

    CancelToken cancel;
    StreamHandlers cancelled;
    // The handlers receive the token before the stream starts, and cancelling through the local
    // variable must be visible there.
    cancelled.cancel = cancel;
    cancelled.on_chunk = [&](std::string_view) {
        cancel.cancel();
        // Returning true asks for more data, so the end can only come from the token. That is what
        // separates the Cancelled error here from the successful result with stopped set.
        return true;
    };
    auto const stopped = client_.stream(Request::get(peer_.url("/stall")), cancelled);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, Kind::Cancelled);
}

TEST_F(HttpClient, ReportsARefusedConnection) {
    testing::LoopbackServer gone;
    gone.start();
    // The URL is taken while the peer is running, because its port is known then. After stop()
    // nothing listens on that port, so the connection is refused. A separate peer is used so that
    // the fixture's own stays up.
    std::string const url = gone.url("/hello");
    gone.stop();
    auto const refused = client_.send(Request::get(url));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::Connect);
}

TEST_F(HttpClient, DownloadStreamsToTheFileWithProgress) {
    std::optional<std::uint64_t> announced;
    int starts = 0;
    std::uint64_t summed = 0;
    std::uint64_t last_received = 0;
    DownloadOptions options;
    // The total is optional because a server need not announce a length; /big does, so a value is
    // expected here.
    options.on_start = [&](std::optional<std::uint64_t> total) {
        ++starts;
        announced = total;
    };
    options.on_progress = [&](DownloadProgress const& progress) {
        // Adds the piece before comparing, since received already includes the chunk being
        // reported.
        summed += progress.chunk;
        EXPECT_EQ(progress.received, summed);
        EXPECT_EQ(progress.total, 300'000u);
        last_received = progress.received;
    };
    auto const result = client_.download(Request::get(peer_.url("/big")), dir_ / "big.bin", options);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->bytes, 300'000u);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(announced, 300'000u);
    EXPECT_EQ(last_received, 300'000u);
    EXPECT_EQ(read_file(dir_ / "big.bin"), sample_body(300'000));
    // The mask keeps the nine read, write and execute bits, and the comparison is exact: the owner
    // may read and write, and group and others get nothing.
    EXPECT_EQ(fs::status(dir_ / "big.bin").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// One way for a download to fail and the error expected from it. The status is 0 where the failure
// is not about an HTTP status.
struct DownloadFailureCase {
    std::string_view name;
    std::string_view path;
    std::uint64_t max_bytes;
    bool cancel_after_first_piece;
    Kind kind;
    long status;
};

void PrintTo(DownloadFailureCase const& c, std::ostream* out) { *out << c.name; }

// Adds the parameter through WithParamInterface because HttpClient already derives from Test;
// TestWithParam would bring in a second Test base.
class HttpDownloadFailure : public HttpClient, public ::testing::WithParamInterface<DownloadFailureCase> {};

TEST_P(HttpDownloadFailure, LeavesNoFileBehind) {
    auto const& c = GetParam();
    fs::path const destination = dir_ / "package.bin";
    {
        // A file already stands at the destination, so the test also fixes that a failed download
        // leaves neither partial data nor the earlier content there. The inner block closes the
        // stream before the download begins.
        std::ofstream earlier(destination);
        earlier << "an earlier file under that name";
    }
    DownloadOptions options;
    options.max_bytes = c.max_bytes;
    CancelToken cancel;
    options.cancel = cancel;
    bool started = false;
    options.on_start = [&](std::optional<std::uint64_t>) { started = true; };
    // Cancels from inside the first progress call, when some data has already arrived, so clean-up
    // of a download in progress is covered and not just a refusal to start.
    if (c.cancel_after_first_piece) options.on_progress = [&](DownloadProgress const&) { cancel.cancel(); };

    auto const result = client_.download(Request::get(peer_.url(c.path)), destination, options);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, c.kind) << result.error().message;
    EXPECT_EQ(result.error().status, c.status);
    EXPECT_FALSE(fs::exists(destination));
    if (c.kind == Kind::Status) {
        EXPECT_FALSE(started); // error bodies are never announced as the download
        EXPECT_EQ(result.error().message,
                  "GET " + peer_.url(c.path) + " answered with HTTP status " + std::to_string(c.status));
    }
}

// A limit of 1u << 30 bytes, 1 GiB, is far above every body here, so only LongerThanAllowed, with
// 1000 against 300,000, can meet it. The last argument turns the name field into the test name, so
// names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpDownloadFailure,
    ::testing::Values(DownloadFailureCase{"NotFound", "/nothing-here", 1u << 30, false, Kind::Status, 404},
                      DownloadFailureCase{"ServerError", "/status/500", 1u << 30, false, Kind::Status, 500},
                      DownloadFailureCase{"Truncated", "/truncated", 1u << 30, false, Kind::Transfer, 0},
                      DownloadFailureCase{"LongerThanAllowed", "/big", 1000, false, Kind::TooLarge, 0},
                      DownloadFailureCase{"Cancelled", "/big", 1u << 30, true, Kind::Cancelled, 0}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(HttpFormEncode, KeepsOnlyTheFormSerializersSafeSet) {
    EXPECT_EQ(form_encode("AZaz09*-._"), "AZaz09*-._");
    // Form encoding escapes the tilde, although ordinary percent-encoding of URLs leaves it alone.
    EXPECT_EQ(form_encode("~"), "%7E");
    EXPECT_EQ(form_encode("a b"), "a+b");
    // A literal plus must become %2B, because a bare + stands for a space, and % must become %25,
    // or the receiver would take it for the start of an escape.
    EXPECT_EQ(form_encode("+&=/?#%"), "%2B%26%3D%2F%3F%23%25");
    EXPECT_EQ(form_encode("é"), "%C3%A9");
}

// TLS against a loopback peer with a certificate made for this test: refused
// with the system's trust store, accepted when told to trust that
// certificate. Verification is never switched off.
TEST(HttpTls, VerifiesCertificates) {
    testing::TempDir dir;
    fs::path const certificate = dir / "cert.pem";
    fs::path const key = dir / "key.pem";
    int const made =
        testing::run_tool({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                           "-nodes", "-keyout", key.string(), "-out", certificate.string(), "-days", "1", "-subj",
                           "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"},
                          dir / "openssl.log");
    // Stops here if openssl failed, since the peer below cannot work without both files; its log
    // goes into the failure message.
    ASSERT_EQ(made, 0) << "openssl is needed (scripts/bootstrap installs it): " << read_file(dir / "openssl.log");

    auto peer = testing::LoopbackServer::https(certificate.string(), key.string());
    peer->server().Get(
        "/hello", [](httplib::Request const&, httplib::Response& res) { res.set_content("over tls", "text/plain"); });
    peer->start();

    // Both requests go to the same peer and URL and differ only in ca_file, so the Tls error here
    // and the success below come down to the trust store.
    auto const untrusted = Client().send(Request::get(peer->url("/hello")));
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error().kind, Error::Kind::Tls) << untrusted.error().message;

    auto const trusted = Client({.ca_file = certificate}).send(Request::get(peer->url("/hello")));
    ASSERT_TRUE(trusted) << trusted.error().message;
    EXPECT_EQ(trusted->body, "over tls");
}

} // namespace
} // namespace lodra::http
