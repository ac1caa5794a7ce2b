#include "core/strict_json.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace lodra::json {

namespace {

// A character iterator that publishes how far the parser has read, so the
// SAX handler can tell where in the text each event happened (nlohmann hands
// positions only to its error callback).
class TrackingIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = char const*;
    using reference = char const&;

    TrackingIterator() = default;
    TrackingIterator(char const* position, char const** published) : position_(position), published_(published) {}

    reference operator*() const { return *position_; }
    TrackingIterator& operator++() {
        ++position_;
        if (published_ != nullptr) *published_ = position_;
        return *this;
    }
    TrackingIterator operator++(int) {
        auto copy = *this;
        ++*this;
        return copy;
    }
    friend bool operator==(TrackingIterator const& a, TrackingIterator const& b) { return a.position_ == b.position_; }

private:
    char const* position_ = nullptr;
    char const** published_ = nullptr;
};

// "line L, column C" of a byte offset, counted the way nlohmann counts: lines
// from 1, and the column is the number of bytes read on the current line.
std::string position_text(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    auto const before = text.substr(0, offset);
    std::size_t const line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    auto const last_newline = before.rfind('\n');
    std::size_t const column = last_newline == std::string_view::npos ? offset : offset - last_newline - 1;
    return fmt::format("line {}, column {}", line, column);
}

std::string_view expectation(FieldType type) {
    switch (type) {
    case FieldType::Text: return "a string";
    case FieldType::NullableText: return "a string or null";
    case FieldType::Boolean: return "a boolean";
    case FieldType::Unsigned32: return "an unsigned 32-bit integer";
    }
    return "a value";
}

std::string allowed_list(std::span<std::string_view const> allowed) {
    std::string list;
    for (std::size_t index = 0; index < allowed.size(); ++index) {
        if (index > 0) list += index + 1 == allowed.size() ? " or " : ", ";
        list += fmt::format("\"{}\"", allowed[index]);
    }
    return list;
}

// The SAX handler. Depth counts the containers opened around the current
// event (0 at the top level); records sit at `record_depth_`. Inside the
// value of an ignored member, `skip_depth_` counts its open containers and
// every event is swallowed until it closes.
class RecordReader {
public:
    enum class Top { Array, Object };

    RecordReader(std::string_view text, char const* const* read_up_to, std::span<FieldSpec const> fields, Top top)
        : text_(text), read_up_to_(read_up_to), fields_(fields), top_(top), record_depth_(top == Top::Array ? 2 : 1) {}

    std::vector<Record> records;
    std::string error;

    // ---- SAX interface
    bool null() { return scalar(std::monostate{}, "null"); }
    bool boolean(bool value) { return scalar(value, "a boolean"); }
    bool number_integer(std::int64_t) { return scalar(std::nullopt, "a negative number"); }
    bool number_unsigned(std::uint64_t value) {
        if (value > std::numeric_limits<std::uint32_t>::max()) return scalar(std::nullopt, "a number out of range");
        return scalar(static_cast<std::uint32_t>(value), "a number");
    }
    bool number_float(double, std::string const&) { return scalar(std::nullopt, "a fractional number"); }
    bool string(std::string& value) { return scalar(std::move(value), "a string"); }
    bool binary(nlohmann::json::binary_t&) { return scalar(std::nullopt, "binary data"); }

    bool start_object(std::size_t) {
        if (skip_depth_ > 0) return ++skip_depth_, true;
        if (awaiting_member_value()) return start_compound_member_value("an object");
        if (depth_ + 1 == record_depth_) {
            ++depth_;
            begin_record();
            return true;
        }
        return refuse(top_ == Top::Array && depth_ == 0 ? "expected an array" : "expected an object");
    }

    bool key(std::string& name) {
        if (skip_depth_ > 0) return true;
        auto const found =
            std::find_if(fields_.begin(), fields_.end(), [&](FieldSpec const& field) { return field.name == name; });
        if (found == fields_.end()) {
            member_ = kIgnoredMember;
            return true;
        }
        auto const index = static_cast<std::size_t>(found - fields_.begin());
        if (current_[index]) return refuse(fmt::format("duplicate member \"{}\"", name));
        member_ = index;
        return true;
    }

    bool end_object() {
        if (skip_depth_ > 0) return close_skipped();
        for (std::size_t index = 0; index < fields_.size(); ++index) {
            if (fields_[index].required && !current_[index])
                return refuse(fmt::format("missing member \"{}\"", fields_[index].name));
        }
        records.push_back(std::move(current_));
        --depth_;
        return true;
    }

    bool start_array(std::size_t) {
        if (skip_depth_ > 0) return ++skip_depth_, true;
        if (awaiting_member_value()) return start_compound_member_value("an array");
        if (top_ == Top::Array && depth_ == 0) {
            depth_ = 1;
            return true;
        }
        return refuse("expected an object");
    }

    bool end_array() {
        if (skip_depth_ > 0) return close_skipped();
        depth_ = 0;
        return true;
    }

    bool parse_error(std::size_t, std::string const&, nlohmann::json::exception const& exception) {
        // Drop the "[json.exception.parse_error.101] " tag; the rest is the
        // parser's message with its line and column.
        std::string_view message = exception.what();
        if (auto const tag_end = message.find("] "); message.starts_with("[json.exception.") && tag_end != message.npos)
            message.remove_prefix(tag_end + 2);
        error = message;
        return false;
    }

private:
    static constexpr std::size_t kIgnoredMember = std::numeric_limits<std::size_t>::max();

    bool awaiting_member_value() const { return depth_ == record_depth_ && member_.has_value(); }

    void begin_record() {
        current_.assign(fields_.size(), std::nullopt);
        member_.reset();
    }

    bool start_compound_member_value(std::string_view found) {
        if (*member_ == kIgnoredMember) {
            skip_depth_ = 1;
            return true;
        }
        return refuse_type(found);
    }

    bool close_skipped() {
        if (--skip_depth_ == 0) member_.reset();
        return true;
    }

    // A scalar event; `value` is empty for values no field type accepts.
    bool scalar(std::optional<FieldValue> value, std::string_view found) {
        if (skip_depth_ > 0) return true;
        if (!awaiting_member_value()) {
            if (depth_ == 0) return refuse(top_ == Top::Array ? "expected an array" : "expected an object");
            return refuse("expected an object");
        }
        std::size_t const index = *member_;
        member_.reset();
        if (index == kIgnoredMember) return true;
        if (!value || !accepts(fields_[index], *value)) return refuse_type(found, index);
        if (auto const* text = std::get_if<std::string>(&*value); text && !fields_[index].allowed.empty()) {
            auto const& allowed = fields_[index].allowed;
            if (std::find(allowed.begin(), allowed.end(), *text) == allowed.end())
                return refuse(fmt::format("unknown value \"{}\" for member \"{}\", expected {}", *text,
                                          fields_[index].name, allowed_list(allowed)));
        }
        current_[index] = std::move(*value);
        return true;
    }

    static bool accepts(FieldSpec const& field, FieldValue const& value) {
        switch (field.type) {
        case FieldType::Text: return std::holds_alternative<std::string>(value);
        case FieldType::NullableText:
            return std::holds_alternative<std::string>(value) || std::holds_alternative<std::monostate>(value);
        case FieldType::Boolean: return std::holds_alternative<bool>(value);
        case FieldType::Unsigned32: return std::holds_alternative<std::uint32_t>(value);
        }
        return false;
    }

    bool refuse_type(std::string_view found, std::optional<std::size_t> index = std::nullopt) {
        auto const& field = fields_[index.value_or(*member_)];
        return refuse(fmt::format("invalid type for member \"{}\": expected {}, found {}", field.name,
                                  expectation(field.type), found));
    }

    bool refuse(std::string message) {
        auto const offset = static_cast<std::size_t>(*read_up_to_ - text_.data());
        error = fmt::format("{} at {}", message, position_text(text_, offset));
        return false;
    }

    std::string_view text_;
    char const* const* read_up_to_;
    std::span<FieldSpec const> fields_;
    Top top_;
    std::size_t record_depth_;
    std::size_t depth_ = 0;
    std::size_t skip_depth_ = 0;
    std::optional<std::size_t> member_; // the member whose value comes next
    Record current_;
};

std::expected<std::vector<Record>, std::string> run(std::string_view text, std::span<FieldSpec const> fields,
                                                    RecordReader::Top top) {
    char const* read_up_to = text.data();
    RecordReader reader(text, &read_up_to, fields, top);
    TrackingIterator const first(text.data(), &read_up_to);
    TrackingIterator const last(text.data() + text.size(), nullptr);
    bool const accepted = nlohmann::json::sax_parse(first, last, &reader, nlohmann::json::input_format_t::json,
                                                    /*strict=*/true);
    if (!accepted) {
        if (reader.error.empty()) reader.error = "unreadable JSON";
        return std::unexpected(std::move(reader.error));
    }
    return std::move(reader.records);
}

} // namespace

std::expected<std::vector<Record>, std::string> read_record_array(std::string_view text,
                                                                  std::span<FieldSpec const> fields) {
    return run(text, fields, RecordReader::Top::Array);
}

std::expected<Record, std::string> read_record(std::string_view text, std::span<FieldSpec const> fields) {
    auto records = run(text, fields, RecordReader::Top::Object);
    if (!records) return std::unexpected(std::move(records).error());
    if (records->size() != 1) return std::unexpected(std::string("expected an object"));
    return std::move(records->front());
}

} // namespace lodra::json
