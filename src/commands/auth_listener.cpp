/*
 * Catches the browser's redirect at the end of a sign-in with a small HTTP server on the loopback
 * address. start_listener retires the previous thread, binds or reuses the server and starts a
 * thread that waits for a callback, the deadline, a receive failure or a newer attempt. A callback
 * is rebuilt into a full URL and passed to handle_deep_link, which completes the sign-in on
 * another task. AuthListenerState owns the thread, the server and the fault flag, and its mutex
 * orders starting and closing. The listener thread never takes that mutex, which is why supersede
 * can join it with the lock held.
 */
#include "commands/auth_listener.hpp"

#include <algorithm>

#include "auth/sign_in_attempt.hpp"
#include "commands/auth_deep_link.hpp"
#include "core/logging.hpp"

namespace lodra::commands::auth_listener {

namespace {

using Clock = std::chrono::steady_clock;

// Written with "\n"; served with CR LF.
constexpr std::string_view kPageSource = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="color-scheme" content="light dark">
<title>Sign-in complete - Lodra</title>
<style>
:root {
  color-scheme: light dark;
  --page: #F1F5F9; --card: #FFFFFF; --ink: #0F172A; --dim: #576578;
  --hairline: #E2E8F0; --success: #047857; --success-fill: #E6F4EF;
}
@media (prefers-color-scheme: dark) {
  :root {
    --page: #080D18; --card: #172033; --ink: #E8EDF5; --dim: #94A3B8;
    --hairline: #2A3547; --success: #34D399; --success-fill: #0F3328;
  }
}
*, *::before, *::after { box-sizing: border-box; }
html, body { height: 100%; }
body {
  margin: 0; padding: 24px; background: var(--page); color: var(--ink);
  display: grid; place-items: center;
  font: 14px/1.5 -apple-system, BlinkMacSystemFont, "Segoe UI", Helvetica, Arial, sans-serif;
}
main {
  width: 100%; max-width: 384px; border: 1px solid var(--hairline); border-radius: 7px;
  background: var(--card); text-align: center; overflow: hidden;
  animation: rise 320ms cubic-bezier(0.22, 0.61, 0.36, 1) both;
}
.panel { padding: 32px 28px 28px; }
.logo { display: block; margin: 0 auto 20px; }
.badge {
  width: 36px; height: 36px; border-radius: 5px; background: var(--success-fill);
  display: grid; place-items: center; margin: 0 auto 16px;
  animation: pop 260ms cubic-bezier(0.34, 1.4, 0.64, 1) 120ms both;
}
h1 { margin: 0; font-size: 21px; font-weight: 650; line-height: 1.25; letter-spacing: -0.02em; text-wrap: balance; }
p { margin: 8px auto 0; max-width: 28ch; color: var(--dim); text-wrap: balance; }
footer {
  margin: 0; border-top: 1px solid var(--hairline); padding: 14px 20px; color: var(--dim);
  font-size: 13px; line-height: 1.45; text-wrap: balance;
}
@keyframes rise { from { opacity: 0; transform: translateY(6px); } }
@keyframes pop { from { opacity: 0; transform: scale(0.88); } }
@media (prefers-reduced-motion: reduce) { main, .badge { animation: none; } }
</style>
</head>
<body>
<main>
<div class="panel">
<svg class="logo" width="44" height="44" viewBox="0 0 44 44" aria-hidden="true">
<defs><linearGradient id="mark" x1="0" y1="0" x2="1" y2="1">
<stop offset="0" stop-color="#818CF8"/><stop offset="0.5" stop-color="#A78BFA"/><stop offset="1" stop-color="#F472B6"/>
</linearGradient></defs>
<rect x="2" y="2" width="40" height="40" rx="10" fill="url(#mark)"/>
<path d="M15 12v20h14" fill="none" stroke="#FFFFFF" stroke-width="4" stroke-linecap="round" stroke-linejoin="round"/>
<circle cx="30" cy="14" r="3" fill="#818CF8" stroke="#FFFFFF" stroke-width="1.5"/>
<circle cx="30" cy="23" r="3" fill="#F472B6" stroke="#FFFFFF" stroke-width="1.5"/>
</svg>
<div class="badge" aria-hidden="true">
<svg width="18" height="18" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2.5" stroke-linecap="round" stroke-linejoin="round" style="color: var(--success)"><path d="M20 6 9 17l-5-5"/></svg>
</div>
<h1>Sign-in complete</h1>
<p>You can close this tab and head back to the Lodra app.</p>
</div>
<footer>Lodra served this page from your own machine.</footer>
</main>
<script>window.close();</script>
</body>
</html>
)html";

// What the thread works with, so that it never touches AuthListenerState. The shared pointers keep
// the server and the flags alive while it runs; the host is a plain pointer and must outlive the
// thread. superseded belongs to one attempt, faulted to one bound server.
struct ListenerContext {
    Host* host;
    std::shared_ptr<platform::LoopbackHttpServer> server;
    std::shared_ptr<std::atomic<bool>> superseded;
    std::shared_ptr<std::atomic<bool>> faulted;
    Clock::time_point deadline;
};

// The redirect of the sign-in service: the path "/callback" (a trailing
// slash allowed, as the router allows it). Anything else a browser asks the
// port for (its icon, a prefetch) is not.
bool is_callback(std::string_view target) {
    // Cuts the query or fragment first: "/callback/?code=a" becomes "/callback/", then
    // "/callback", and matches, while "/callback/x" does not.
    std::string_view path = target.substr(0, target.find_first_of("?#"));
    while (path.ends_with('/')) path.remove_suffix(1);
    return path == "/callback";
}

// The server stops holding requests: from now on each gets the empty 500 at
// once. What queued meanwhile is dropped the same way; a callback among it
// belonged to a finished attempt.
void discard_waiting_requests(platform::LoopbackHttpServer& server) {
    // Several queued callbacks still give a single log line.
    bool logged = false;
    for (auto const& request : server.stop_holding()) {
        if (logged || !is_callback(request.target())) continue;
        log::info(kLogTarget, "Discarded a callback for a finished sign-in attempt");
        logged = true;
    }
}

void answer_with_page(platform::LoopbackRequest& request) {
    // A failed answer is only logged: the browser may have closed the connection, but its callback
    // is still routed.
    if (auto answered = request.respond(200, {{"Content-Type", "text/html; charset=utf-8"}}, complete_page());
        !answered)
        log::warn(kLogTarget, "Failed to respond to the local sign-in callback: {}", answered.error());
}

// Waits for the callback: every other request gets the page and the wait
// goes on, so a browser's stray request never takes the callback's place.
void wait_for_callback(ListenerContext const& context) {
    while (true) {
        auto const remaining = std::max(Clock::duration::zero(), context.deadline - Clock::now());
        // Tested before the deadline because a superseded listener must leave the slot alone,
        // which may already hold the newer attempt.
        if (context.superseded->load()) {
            log::info(kLogTarget, "Local sign-in listener superseded by a newer attempt");
            return;
        }
        if (remaining == Clock::duration::zero()) {
            log::info(kLogTarget, "Local sign-in listener timed out");
            lodra::commands::auth::clear_pending_attempt(*context.host);
            return;
        }
        // Rounded up, so 0.4 ms left waits 1 ms. Rounding down would ask for 0 ms and spin through
        // the last fraction.
        auto received = context.server->receive(std::chrono::ceil<std::chrono::milliseconds>(remaining));
        if (!received) {
            log::warn(kLogTarget, "The local sign-in listener failed: {}", received.error());
            // Makes the next start_listener bind a new server instead of reusing this one.
            context.faulted->store(true);
            if (!context.superseded->load()) lodra::commands::auth::clear_pending_attempt(*context.host);
            return;
        }
        // An empty result does not say why the wait ended, so the loop goes back to read the flag
        // and the clock again.
        if (!*received) continue;
        auto& request = **received;
        answer_with_page(request);
        if (!is_callback(request.target())) continue;
        // The target holds only the path and query, while the router compares whole addresses, so
        // the front part is put back.
        std::string const url = "http://127.0.0.1:" + std::to_string(kPort) + request.target();
        lodra::commands::auth::handle_deep_link(*context.host, url, lodra::commands::auth::DeepLinkSource::Loopback);
        return;
    }
}

// One attempt's thread: the server holds requests only while it waits.
void serve_callback(ListenerContext const& context) {
    // However the wait ended, the server must stop holding requests afterwards.
    wait_for_callback(context);
    discard_waiting_requests(*context.server);
}

// Wakes the previous listener and waits for it; it leaves the server
// answering every request with the empty 500.
void supersede(AuthListenerState& state) {
    // Callers hold state.mutex, except that nothing here locks it itself.
    if (!state.listener) return;
    auto listener = std::move(*state.listener);
    state.listener.reset();
    // The flag must be set before the wake. In the other order the thread could wake, find the
    // flag still false and wait again, and the join would last until its deadline.
    listener.superseded->store(true);
    if (state.server) state.server->wake();
    if (listener.thread.joinable()) listener.thread.join();
    if (!state.server) return;
    discard_waiting_requests(*state.server);
    // Accepting may have failed after that listener stopped waiting.
    if (auto const failed = state.server->try_receive(); !failed) {
        log::warn(kLogTarget, "The local sign-in listener reported an error: {}", failed.error());
        // The flag exists whenever the server does, as start_listener creates and resets the two
        // together.
        state.faulted->store(true);
    }
}

} // namespace

std::string const& complete_page() {
    // Built once, on the first call, and shared by later ones. The source must hold no CR of its
    // own, or that line would end in two.
    static std::string const page = [] {
        std::string crlf;
        for (char const c : kPageSource) {
            if (c == '\n') crlf += '\r';
            crlf += c;
        }
        return crlf;
    }();
    return page;
}

// Destroying a std::thread that is still joinable ends the program, so the thread is stopped here
// in the same order as in supersede: flag, wake, join.
AuthListenerState::~AuthListenerState() {
    if (!listener) return;
    listener->superseded->store(true);
    if (server) server->wake();
    if (listener->thread.joinable()) listener->thread.join();
}

void close_listener(AuthListenerState& state) {
    std::lock_guard const lock(state.mutex);
    // Set under the mutex start_listener takes, so a start running at the same time either
    // finishes first and is ended by the next line, or finds the state closed.
    state.closed = true;
    supersede(state);
}

Result<void> start_listener(Host& host, AuthListenerState& state) {
    std::lock_guard const lock(state.mutex);
    if (state.closed) {
        log::info(kLogTarget, "No local sign-in listener started: the program is quitting");
        return fail(AppError::auth("Could not start the local sign-in listener. Please try again.", true));
    }
    supersede(state);
    if (state.server && state.faulted->load()) {
        log::warn(kLogTarget, "Rebinding the local sign-in listener after a listener fault");
        // The old server has to go before bind asks for the same port; the thread joined above no
        // longer uses it.
        state.server.reset();
        state.faulted.reset();
    }
    if (!state.server) {
        auto bound = platform::LoopbackHttpServer::bind("127.0.0.1", kPort);
        if (!bound) {
            log::warn(kLogTarget, "Failed to bind the local sign-in listener: {}", bound.error());
            return fail(AppError::auth("Could not start the local sign-in listener. Please try again.", true));
        }
        state.server = std::move(*bound);
        state.faulted = std::make_shared<std::atomic<bool>>(false);
    }
    // Comes before the thread starts, so a redirect arriving in between is kept for it and not
    // answered with the 500.
    state.server->hold_requests();
    // The deadline is a fixed moment, so stray requests do not extend it: with 300 s, an icon
    // request after 200 s leaves 100 s. A steady clock also ignores changes to the system time.
    ListenerContext context{.host = &host,
                            .server = state.server,
                            .superseded = std::make_shared<std::atomic<bool>>(false),
                            .faulted = state.faulted,
                            .deadline = Clock::now() + state.deadline};
    // Taken before context moves into the thread, so that supersede and the thread share one flag.
    auto superseded = context.superseded;
    state.listener =
        AuthListenerState::Listener{.superseded = std::move(superseded),
                                    .thread = std::thread([context = std::move(context)] { serve_callback(context); })};
    return {};
}

} // namespace lodra::commands::auth_listener
