// The command registry: one row per command the page may invoke, with its
// shape (sync or async), its parameters in declaration order and its body.
//
// A row is declared once, with the body and one descriptor per parameter:
//
//   registry.sync("complete_onboarding", &onboarding::complete_onboarding,
//                 State<storage::DbState>{"state"});
//   registry.sync("delete_asset", &asset::delete_asset, State<storage::DbState>{"state"}, Arg<std::int64_t>{"id"});
//
// The adapter generated for the row obtains the parameters strictly in order
// (a managed state from the host, the application handle, or a payload value
// decoded by decode_command_arg), stops at the first refusal and answers with
// it as a bare JSON string, otherwise runs the body and answers with the
// compact JSON of its value or the AppError object. Every path answers
// exactly once, also when the body throws.
#pragma once

#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "commands/args.hpp"
#include "commands/host.hpp"
#include "commands/manifest.hpp" // Shape
#include "commands/payload.hpp"
#include "commands/reply.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "core/json_writer.hpp"

namespace lodra::commands {

// ------------------------------------------------------ parameter descriptors

// A managed state registered by start-up, looked up by type.
template <typename T>
struct State {
    std::string_view key;
};

// The application handle (the host itself). Never refuses.
struct App {
    std::string_view key;
};

// A payload value decoded from the member `key`.
template <typename T>
struct Arg {
    std::string_view key;
};

// The name a managed state type goes by in the command manifest.
template <typename T>
struct StateKindName; // specialised next to each state type's registration

// The kind word of a payload type in the command manifest, e.g. "i64",
// "Option<string>", "Vec<ProjectAllocationInput>".
template <typename T>
struct KindWord {
    // Records and enumerations go by their type name.
    static std::string get() { return std::string(RecordTraits<T>::name); }
};
template <>
struct KindWord<std::string> {
    static std::string get() { return "string"; }
};
template <>
struct KindWord<bool> {
    static std::string get() { return "bool"; }
};
template <>
struct KindWord<std::int64_t> {
    static std::string get() { return "i64"; }
};
template <>
struct KindWord<std::int32_t> {
    static std::string get() { return "i32"; }
};
template <>
struct KindWord<std::uint32_t> {
    static std::string get() { return "u32"; }
};
template <>
struct KindWord<std::uint64_t> {
    static std::string get() { return "usize"; }
};
template <>
struct KindWord<Json> {
    static std::string get() { return "json"; }
};
template <>
struct KindWord<LoginIntent> {
    static std::string get() { return "LoginIntent"; }
};
template <>
struct KindWord<AuthorizeEntry> {
    static std::string get() { return "AuthorizeEntry"; }
};
template <typename T>
struct KindWord<std::optional<T>> {
    static std::string get() { return "Option<" + KindWord<T>::get() + ">"; }
};
template <typename T>
struct KindWord<std::vector<T>> {
    static std::string get() { return "Vec<" + KindWord<T>::get() + ">"; }
};

template <typename T>
std::string arg_kind_word() {
    return KindWord<T>::get();
}

// ------------------------------------------------------------------- a call

struct Call {
    std::string name;
    Payload payload;
    Host* host;
    Reply reply;
};

struct ParamInfo {
    std::string key;
    std::string kind;
};

struct CommandRow {
    std::string name;
    Shape shape;
    std::vector<ParamInfo> params;
    std::function<void(Call&)> run; // obtains arguments, runs the body, answers
};

// ------------------------------------------------------- reply conversion

namespace detail {

template <typename T>
concept IsOptional = requires {
    typename T::value_type;
}
&&std::is_same_v<T, std::optional<typename T::value_type>>;

template <typename T>
concept IsVector = requires {
    typename T::value_type;
}
&&std::is_same_v<T, std::vector<typename T::value_type>>;

template <typename T>
concept Streamable = requires(T const& value, json::Writer& writer) {
    value.write_json(writer);
};

// Streams a value whose type writes its own JSON; nothing for other types.
template <typename T>
std::optional<std::string> stream_reply(T const& value) {
    if constexpr (Streamable<T>) {
        json::Writer writer;
        value.write_json(writer);
        if (writer.valid()) return writer.take();
    } else if constexpr (IsVector<T>) {
        if constexpr (Streamable<typename T::value_type>) {
            json::Writer writer;
            writer.reserve(value.size() * 192 + 2); // a typical record is well under 192 bytes
            writer.begin_array();
            for (auto const& element : value) element.write_json(writer);
            writer.end_array();
            if (writer.valid()) return writer.take();
        }
    }
    return std::nullopt; // the tree writer reports what the stream refused
}

template <typename T>
concept HasToJson = requires(T const& value) {
    { value.to_json() } -> std::convertible_to<OrderedJson>;
};

template <typename T>
OrderedJson to_reply_json(T const& value);

template <typename T>
OrderedJson to_reply_json_impl(T const& value) {
    if constexpr (HasToJson<T>) {
        return value.to_json();
    } else if constexpr (std::is_same_v<T, OrderedJson>) {
        return value;
    } else if constexpr (std::is_same_v<T, Json>) {
        return OrderedJson(value);
    } else if constexpr (IsOptional<T>) {
        if (!value) return OrderedJson(nullptr);
        return to_reply_json(*value);
    } else if constexpr (IsVector<T>) {
        OrderedJson array = OrderedJson::array();
        for (auto const& element : value) array.push_back(to_reply_json(element));
        return array;
    } else {
        static_assert(std::is_arithmetic_v<T> || std::is_same_v<T, std::string>, "no reply conversion for this type");
        return OrderedJson(value);
    }
}

template <typename T>
OrderedJson to_reply_json(T const& value) {
    return to_reply_json_impl(value);
}

// -------------------------------------------------- obtaining one parameter

template <typename T>
std::expected<std::shared_ptr<T>, std::string> obtain(State<T> const& param, Call& call) {
    auto state = call.host->states().get<T>();
    if (!state) return std::unexpected(state_not_managed_text(call.name, param.key));
    return state;
}

inline std::expected<Host*, std::string> obtain(App const&, Call& call) { return call.host; }

template <typename T>
std::expected<T, std::string> obtain(Arg<T> const& param, Call& call) {
    return decode_command_arg<T>(call.name, param.key, call.payload);
}

// What the body receives for each obtained holder.
template <typename T>
T& unwrap(std::shared_ptr<T>& state) {
    return *state;
}
inline Host& unwrap(Host*& host) { return *host; }
template <typename T>
T&& unwrap(T& value) {
    return std::move(value);
}

template <typename T>
ParamInfo describe(State<T> const& param) {
    return {std::string(param.key), std::string(StateKindName<T>::value)};
}
inline ParamInfo describe(App const& param) { return {std::string(param.key), "AppHandle"}; }
template <typename T>
ParamInfo describe(Arg<T> const& param) {
    return {std::string(param.key), arg_kind_word<T>()};
}

template <typename Param>
using Holder = typename decltype(obtain(std::declval<Param const&>(), std::declval<Call&>()))::value_type;

// Obtains the parameters from index I on, in order; stops at the first
// refusal and leaves its text in `refusal`.
template <std::size_t I, typename Params, typename Holders>
bool obtain_from(Params const& params, Holders& holders, Call& call, std::string& refusal) {
    if constexpr (I == std::tuple_size_v<Params>) {
        return true;
    } else {
        auto obtained = obtain(std::get<I>(params), call);
        if (!obtained) {
            refusal = std::move(obtained).error();
            return false;
        }
        std::get<I>(holders).emplace(std::move(*obtained));
        return obtain_from<I + 1>(params, holders, call, refusal);
    }
}

// Answers with the body's outcome.
template <typename Outcome>
void answer(Call& call, Outcome&& outcome) {
    if (!outcome) {
        call.reply.reject(outcome.error().to_json_text());
        return;
    }
    using Value = typename std::remove_cvref_t<Outcome>::value_type;
    if constexpr (!std::is_void_v<Value>) {
        if (auto streamed = stream_reply(*outcome)) {
            call.reply.resolve(std::move(*streamed));
            return;
        }
    }
    OrderedJson value = nullptr;
    if constexpr (!std::is_void_v<Value>) value = to_reply_json(*outcome);
    auto text = json::to_compact(value);
    if (text) {
        call.reply.resolve(std::move(*text));
    } else {
        call.reply.reject(json::quote(text.error()));
    }
}

// Logs a body that threw and rejects its call with "Command <name> failed
// unexpectedly" (ignored when the body had answered before throwing).
void answer_unexpected_failure(std::string_view log_target, std::string_view name, Reply const& reply,
                               char const* what);

} // namespace detail

// The call boundary of every transport's bodies (the command rows here, the
// shell's plug-ins): runs `body`, and when it throws (a bug, but the page must
// still get its one answer) logs it under `log_target` and rejects the call.
// A DbState guard the body held has already marked the lock poisoned while
// the exception unwound through it.
template <typename Body>
void answer_even_if_it_throws(std::string_view log_target, std::string_view name, Reply const& reply, Body&& body) {
    try {
        std::forward<Body>(body)();
        return;
    } catch (std::exception const& error) {
        detail::answer_unexpected_failure(log_target, name, reply, error.what());
    } catch (...) {
        detail::answer_unexpected_failure(log_target, name, reply, nullptr);
    }
}

// ------------------------------------------------------------------ registry

class Registry {
public:
    template <typename Body, typename... Params>
    void sync(std::string name, Body body, Params... params) {
        add(std::move(name), Shape::Sync, std::move(body), params...);
    }

    template <typename Body, typename... Params>
    void async(std::string name, Body body, Params... params) {
        add(std::move(name), Shape::Async, std::move(body), params...);
    }

    CommandRow const* find(std::string_view name) const;
    std::vector<CommandRow const*> rows() const;

private:
    template <typename Body, typename... Params>
    void add(std::string name, Shape shape, Body body, Params... params) {
        CommandRow row;
        row.name = name;
        row.shape = shape;
        (row.params.push_back(detail::describe(params)), ...);
        row.run = [body = std::move(body), descriptors = std::make_tuple(params...)](Call& call) {
            std::tuple<std::optional<detail::Holder<Params>>...> holders;
            std::string refusal;
            if (!detail::obtain_from<0>(descriptors, holders, call, refusal)) {
                call.reply.reject(json::quote(refusal));
                return;
            }
            auto outcome =
                std::apply([&](auto&... held) { return std::invoke(body, detail::unwrap(*held)...); }, holders);
            detail::answer(call, std::move(outcome));
        };
        insert(std::move(row));
    }

    void insert(CommandRow row);

    std::map<std::string, CommandRow, std::less<>> rows_;
};

// ------------------------------------------------------------------ dispatch

// The one entry for every transport. Looks the name up exactly (byte for
// byte); an unknown name is not answered and gives false, and the transport
// replies "Command <name> not found". A sync command is answered before this
// returns; an async one is moved to the host's task pool and answered there.
bool dispatch(Registry const& registry, std::string_view name, Payload payload, Host& host, Reply reply);

// The same on the program's registry of every built command.
bool dispatch(std::string_view name, Payload payload, Host& host, Reply reply);

// The program's registry, built on first use.
Registry const& command_registry();

// The text the transport rejects an unhandled call with.
std::string not_found_text(std::string_view name);

} // namespace lodra::commands
