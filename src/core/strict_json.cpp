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
    case FieldType::Signed64: return "a signed 64-bit integer";
    case FieldType::RecordArray: return "an array of objects";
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

// The SAX handler. It keeps one frame per open container that it reads: an
// object frame holds the record being filled and the member whose value
// comes next; an array frame collects the records of a top-level array or of
// a RecordArray member. Inside the value of an ignored member, `skip_depth_`
// counts its open containers and every event is swallowed until it closes.
class RecordReader {
public:
    enum class Top { Array, Object };

    RecordReader(std::string_view text, char const* const* read_up_to, std::span<FieldSpec const> fields, Top top)
        : text_(text), read_up_to_(read_up_to), fields_(fields), top_(top) {}

    std::vector<Record> records;
    std::string error;

    // ---- SAX interface
    bool null() { return scalar(std::monostate{}, "null"); }
    bool boolean(bool value) { return scalar(value, "a boolean"); }
    bool number_integer(std::int64_t value) {
        if (awaited_type() == FieldType::Signed64) return scalar(value, "a number");
        return scalar(std::nullopt, "a negative number");
    }
    bool number_unsigned(std::uint64_t value) {
        if (awaited_type() == FieldType::Signed64) {
            if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return scalar(std::nullopt, "a number out of range");
            return scalar(static_cast<std::int64_t>(value), "a number");
        }
        if (value > std::numeric_limits<std::uint32_t>::max()) return scalar(std::nullopt, "a number out of range");
        return scalar(static_cast<std::uint32_t>(value), "a number");
    }
    bool number_float(double, std::string const&) { return scalar(std::nullopt, "a fractional number"); }
    bool string(std::string& value) { return scalar(std::move(value), "a string"); }
    bool binary(nlohmann::json::binary_t&) { return scalar(std::nullopt, "binary data"); }

    bool start_object(std::size_t) {
        if (skip_depth_ > 0) return ++skip_depth_, true;
        if (awaiting_member_value()) return start_compound_member_value("an object", false);
        if (frames_.empty() && top_ == Top::Object) return push_object(fields_);
        if (!frames_.empty() && frames_.back().is_array) return push_object(frames_.back().fields);
        return refuse(top_ == Top::Array && frames_.empty() ? "expected an array" : "expected an object");
    }

    bool key(std::string& name) {
        if (skip_depth_ > 0) return true;
        auto& frame = frames_.back();
        auto const found = std::find_if(frame.fields.begin(), frame.fields.end(),
                                        [&](FieldSpec const& field) { return field.name == name; });
        if (found == frame.fields.end()) {
            frame.member = kIgnoredMember;
            return true;
        }
        auto const index = static_cast<std::size_t>(found - frame.fields.begin());
        if (frame.current[index]) return refuse(fmt::format("duplicate member \"{}\"", name));
        frame.member = index;
        return true;
    }

    bool end_object() {
        if (skip_depth_ > 0) return close_skipped();
        auto& frame = frames_.back();
        for (std::size_t index = 0; index < frame.fields.size(); ++index) {
            if (frame.fields[index].required && !frame.current[index])
                return refuse(fmt::format("missing member \"{}\"", frame.fields[index].name));
        }
        auto record = std::move(frame.current);
        frames_.pop_back();
        if (frames_.empty()) {
            records.push_back(std::move(record));
        } else {
            frames_.back().collected.push_back(std::move(record));
        }
        return true;
    }

    bool start_array(std::size_t) {
        if (skip_depth_ > 0) return ++skip_depth_, true;
        if (awaiting_member_value()) return start_compound_member_value("an array", true);
        if (frames_.empty() && top_ == Top::Array) {
            frames_.push_back(Frame{true, fields_, {}, std::nullopt, {}});
            return true;
        }
        return refuse("expected an object");
    }

    bool end_array() {
        if (skip_depth_ > 0) return close_skipped();
        auto collected = std::move(frames_.back().collected);
        frames_.pop_back();
        if (frames_.empty()) {
            records = std::move(collected);
            return true;
        }
        auto& owner = frames_.back();
        owner.current[*owner.member] = FieldValue(RecordList{std::move(collected)});
        owner.member.reset();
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

    struct Frame {
        bool is_array = false;
        std::span<FieldSpec const> fields; // an object's members, or an array's element members
        Record current;                    // object frames
        std::optional<std::size_t> member; // object frames: the member whose value comes next
        std::vector<Record> collected;     // array frames
    };

    bool push_object(std::span<FieldSpec const> fields) {
        Frame frame{false, fields, {}, std::nullopt, {}};
        frame.current.assign(fields.size(), std::nullopt);
        frames_.push_back(std::move(frame));
        return true;
    }

    bool awaiting_member_value() const {
        return !frames_.empty() && !frames_.back().is_array && frames_.back().member.has_value();
    }

    // The type of the member whose value comes next, if it is a declared one.
    std::optional<FieldType> awaited_type() const {
        if (skip_depth_ > 0 || !awaiting_member_value()) return std::nullopt;
        auto const& frame = frames_.back();
        if (*frame.member == kIgnoredMember) return std::nullopt;
        return frame.fields[*frame.member].type;
    }

    bool start_compound_member_value(std::string_view found, bool is_array) {
        auto& frame = frames_.back();
        if (*frame.member == kIgnoredMember) {
            skip_depth_ = 1;
            return true;
        }
        auto const& field = frame.fields[*frame.member];
        if (is_array && field.type == FieldType::RecordArray) {
            frames_.push_back(Frame{true, field.elements, {}, std::nullopt, {}});
            return true;
        }
        return refuse_type(found);
    }

    bool close_skipped() {
        if (--skip_depth_ == 0) frames_.back().member.reset();
        return true;
    }

    // A scalar event; `value` is empty for values no field type accepts.
    bool scalar(std::optional<FieldValue> value, std::string_view found) {
        if (skip_depth_ > 0) return true;
        if (!awaiting_member_value()) {
            if (frames_.empty()) return refuse(top_ == Top::Array ? "expected an array" : "expected an object");
            return refuse("expected an object");
        }
        auto& frame = frames_.back();
        std::size_t const index = *frame.member;
        frame.member.reset();
        if (index == kIgnoredMember) return true;
        auto const& field = frame.fields[index];
        if (!value || !accepts(field, *value)) return refuse_type(found, index);
        if (auto const* text = std::get_if<std::string>(&*value); text && !field.allowed.empty()) {
            auto const& allowed = field.allowed;
            if (std::find(allowed.begin(), allowed.end(), *text) == allowed.end())
                return refuse(fmt::format("unknown value \"{}\" for member \"{}\", expected {}", *text, field.name,
                                          allowed_list(allowed)));
        }
        frame.current[index] = std::move(*value);
        return true;
    }

    static bool accepts(FieldSpec const& field, FieldValue const& value) {
        switch (field.type) {
        case FieldType::Text: return std::holds_alternative<std::string>(value);
        case FieldType::NullableText:
            return std::holds_alternative<std::string>(value) || std::holds_alternative<std::monostate>(value);
        case FieldType::Boolean: return std::holds_alternative<bool>(value);
        case FieldType::Unsigned32: return std::holds_alternative<std::uint32_t>(value);
        case FieldType::Signed64: return std::holds_alternative<std::int64_t>(value);
        case FieldType::RecordArray: return false; // arrays arrive through start_array
        }
        return false;
    }

    bool refuse_type(std::string_view found, std::optional<std::size_t> index = std::nullopt) {
        auto const& frame = frames_.back();
        auto const& field = frame.fields[index.value_or(*frame.member)];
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
    std::size_t skip_depth_ = 0;
    std::vector<Frame> frames_;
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
