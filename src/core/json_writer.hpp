// A streaming writer of compact JSON for replies that are long lists of
// records (a month of expenses): it appends straight to the reply text
// instead of building a JSON tree first. It writes exactly what the tree
// writer would: members in call order, integers in decimal, text escaped
// minimally (\" \\ \b \t \n \f \r, \u00xx in lower case for the other
// control bytes, everything else as it is).
//
// Text that is not valid UTF-8 is not written; `valid()` then turns false
// and the caller falls back to the tree writer, which reports the error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lodra::json {

class Writer {
public:
    void begin_object();
    void end_object();
    void begin_array();
    void end_array();

    // Object members: the key, then exactly one value call.
    void key(std::string_view name);

    void value(std::int64_t number);
    void value(bool flag);
    void value(std::string_view text);
    void null();
    void value(std::optional<std::int64_t> const& number) { number ? value(*number) : null(); }
    void value(std::optional<std::string> const& text) { text ? value(std::string_view(*text)) : null(); }

    // Room for the expected size, to avoid regrowing a long reply.
    void reserve(std::size_t bytes) { out_.reserve(bytes); }

    bool valid() const { return valid_; }
    std::string take() { return std::move(out_); }

private:
    void separate();

    std::string out_;
    bool needs_comma_ = false;
    bool valid_ = true;
};

} // namespace lodra::json
