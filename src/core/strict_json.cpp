/*
 * Parses JSON text through nlohmann's SAX events, so that faults the library would let pass, such
 * as a repeated member, stop the parse with a position. Two handlers do this: RecordReader checks
 * the events against field specs and yields records, while TreeBuilder assembles a whole document,
 * which text_member, signed_member and array_member then query. For both, a TrackingIterator
 * writes the parser's progress into a local variable of the calling function, and the handler
 * reads it when composing an error. A handler ends the parse by returning false with `error` set,
 * and the calling function returns that text as the unexpected result.
 */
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
    // `published` points at a variable of the caller, so copies the parser makes of the iterator
    // report to the same place. The end iterator gets null, as it has nothing to report.
    TrackingIterator(char const* position, char const** published) : position_(position), published_(published) {}

    reference operator*() const { return *position_; }
    TrackingIterator& operator++() {
        ++position_;
        // Published after the step, so the value is one past the last character taken, and its
        // distance from the start of the text is the number of bytes read.
        if (published_ != nullptr) *published_ = position_;
        return *this;
    }
    TrackingIterator operator++(int) {
        auto copy = *this;
        ++*this;
        return copy;
    }
    // Only the positions count: the begin iterator publishes and the end one does not, yet they
    // must compare equal when the text runs out.
    friend bool operator==(TrackingIterator const& a, TrackingIterator const& b) { return a.position_ == b.position_; }

private:
    char const* position_ = nullptr;
    char const** published_ = nullptr;
};

// "line L, column C" of a byte offset, counted the way nlohmann counts: lines
// from 1, and the column is the number of bytes read on the current line.
std::string position_text(std::string_view text, std::size_t offset) {
    // The clamp keeps the column within the text, since the subtraction below uses the offset
    // itself.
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
        // The last of several texts gets " or " before it and those in between a comma, so three
        // read "a", "b" or "c"; a single one stands alone.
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
    // What the text must start with. The specs given to the constructor describe the elements of
    // the array, or the object itself.
    enum class Top { Array, Object };

    // Keeps only views and a pointer, so the text, the specs and the position variable must
    // outlive the reader.
    RecordReader(std::string_view text, char const* const* read_up_to, std::span<FieldSpec const> fields, Top top)
        : text_(text), read_up_to_(read_up_to), fields_(fields), top_(top) {}

    std::vector<Record> records;
    std::string error;

    // ---- SAX interface
    bool null() { return scalar(std::monostate{}, "null"); }
    bool boolean(bool value) { return scalar(value, "a boolean"); }
    // nlohmann sends negative numbers here and the others to number_unsigned. For a declared
    // member that is not Signed64, the empty value makes scalar refuse the number; for an ignored
    // member scalar returns before looking at it.
    bool number_integer(std::int64_t value) {
        if (awaited_type() == FieldType::Signed64) return scalar(value, "a number");
        return scalar(std::nullopt, "a negative number");
    }
    // The range is checked before the cast, which alone would wrap: 4294967296 would become 0 in
    // 32 bits. Any awaited type but Signed64 takes the 32-bit path, and scalar then decides
    // whether the member accepts a number at all.
    bool number_unsigned(std::uint64_t value) {
        if (awaited_type() == FieldType::Signed64) {
            if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return scalar(std::nullopt, "a number out of range");
            return scalar(static_cast<std::int64_t>(value), "a number");
        }
        if (value > std::numeric_limits<std::uint32_t>::max()) return scalar(std::nullopt, "a number out of range");
        return scalar(static_cast<std::uint32_t>(value), "a number");
    }
    // Numbers with a fraction or an exponent arrive here, as do integers too large for 64 bits. No
    // field type takes them, so 1.0 is refused just like 1.5.
    bool number_float(double, std::string const&) { return scalar(std::nullopt, "a fractional number"); }
    bool string(std::string& value) { return scalar(std::move(value), "a string"); }
    bool binary(nlohmann::json::binary_t&) { return scalar(std::nullopt, "binary data"); }

    bool start_object(std::size_t) {
        // Tested before skipping, so containers inside an ignored value count towards the limit
        // too. With kMaximumNesting containers open, the next one is refused.
        if (open_containers() >= kMaximumNesting) return refuse(nesting_refusal());
        // Must come before the awaiting_member_value test: an ignored member stays set in its
        // frame while its value is skipped, so an inner object would otherwise set the depth back
        // to 1.
        if (skip_depth_ > 0) return ++skip_depth_, true;
        if (awaiting_member_value()) return start_compound_member_value("an object", false);
        if (frames_.empty() && top_ == Top::Object) return push_object(fields_);
        // An element takes its specs from the array around it, so one path serves both the
        // top-level array and a nested RecordArray.
        if (!frames_.empty() && frames_.back().is_array) return push_object(frames_.back().fields);
        return refuse(top_ == Top::Array && frames_.empty() ? "expected an array" : "expected an object");
    }

    bool key(std::string& name) {
        if (skip_depth_ > 0) return true;
        auto& frame = frames_.back();
        auto const found = std::find_if(frame.fields.begin(), frame.fields.end(),
                                        [&](FieldSpec const& field) { return field.name == name; });
        // An undeclared name is not compared with earlier ones, so it may repeat; its value is
        // read and dropped.
        if (found == frame.fields.end()) {
            frame.member = kIgnoredMember;
            return true;
        }
        auto const index = static_cast<std::size_t>(found - frame.fields.begin());
        // A stored null is a monostate, not an empty slot, so a member given first as null and
        // then again is still caught.
        if (frame.current[index]) return refuse(fmt::format("duplicate member \"{}\"", name));
        frame.member = index;
        return true;
    }

    bool end_object() {
        if (skip_depth_ > 0) return close_skipped();
        auto& frame = frames_.back();
        // Checked at the closing brace because members may come in any order. A null accepted for
        // a NullableText member fills its slot and so satisfies `required`.
        for (std::size_t index = 0; index < frame.fields.size(); ++index) {
            if (frame.fields[index].required && !frame.current[index])
                return refuse(fmt::format("missing member \"{}\"", frame.fields[index].name));
        }
        // Moved out before pop_back, which destroys the frame that `frame` refers to. If a frame
        // remains below, it is an array, since objects are pushed only at the top level or as
        // array elements.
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
        if (open_containers() >= kMaximumNesting) return refuse(nesting_refusal());
        if (skip_depth_ > 0) return ++skip_depth_, true;
        if (awaiting_member_value()) return start_compound_member_value("an array", true);
        if (frames_.empty() && top_ == Top::Array) {
            frames_.push_back(Frame{true, fields_, {}, std::nullopt, {}});
            return true;
        }
        // Reached by an array directly inside an array of objects, and by a top-level array when a
        // single object is wanted.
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
        // The owner is the object frame below, whose `member` stayed set when the array opened so
        // that the finished list finds its slot here. An empty array fills the slot as well and so
        // satisfies a required member.
        auto& owner = frames_.back();
        owner.current[*owner.member] = FieldValue(RecordList{std::move(collected)});
        owner.member.reset();
        return true;
    }

    bool parse_error(std::size_t, std::string const&, nlohmann::json::exception const& exception) {
        // Drop the "[json.exception.parse_error.101] " tag; the rest is the
        // parser's message with its line and column.
        std::string_view message = exception.what();
        // The test does not name one error number, so messages of other nlohmann exceptions lose
        // their tag too. A message without a tag is kept whole.
        if (auto const tag_end = message.find("] "); message.starts_with("[json.exception.") && tag_end != message.npos)
            message.remove_prefix(tag_end + 2);
        // Copied into `error`, because `message` only views text owned by the exception.
        error = message;
        return false;
    }

private:
    // The largest size_t cannot be an index into a frame's specs, so it can mark an undeclared
    // member in the same optional that holds real indexes.
    static constexpr std::size_t kIgnoredMember = std::numeric_limits<std::size_t>::max();

    // Object and array frames alternate on the stack: an array frame admits only objects, and an
    // object frame opens a new frame only for a RecordArray member.
    struct Frame {
        bool is_array = false;
        std::span<FieldSpec const> fields; // an object's members, or an array's element members
        Record current;                    // object frames
        std::optional<std::size_t> member; // object frames: the member whose value comes next
        std::vector<Record> collected;     // array frames
    };

    // Every container open around the next event: read frames, plus those of
    // an ignored member's value.
    std::size_t open_containers() const { return frames_.size() + skip_depth_; }

    bool push_object(std::span<FieldSpec const> fields) {
        Frame frame{false, fields, {}, std::nullopt, {}};
        // One empty slot per spec, so that key, scalar and end_array can index `current` by the
        // position of the spec.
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
        // Has to be ruled out before the lookup below, since kIgnoredMember would index far
        // outside the specs.
        if (*frame.member == kIgnoredMember) return std::nullopt;
        return frame.fields[*frame.member].type;
    }

    bool start_compound_member_value(std::string_view found, bool is_array) {
        auto& frame = frames_.back();
        if (*frame.member == kIgnoredMember) {
            // The container just opened counts as the first, so for an ignored {"a": [1]} the
            // depth goes 1, 2, 1, 0. `member` stays set until close_skipped reaches 0.
            skip_depth_ = 1;
            return true;
        }
        auto const& field = frame.fields[*frame.member];
        // Only an array may open a RecordArray member; a single object is refused even if it would
        // fit the element specs.
        if (is_array && field.type == FieldType::RecordArray) {
            frames_.push_back(Frame{true, field.elements, {}, std::nullopt, {}});
            return true;
        }
        return refuse_type(found);
    }

    bool close_skipped() {
        // At 0 the ignored value is complete, so the frame stops awaiting a value and the next
        // event is a key or the closing brace.
        if (--skip_depth_ == 0) frames_.back().member.reset();
        return true;
    }

    // A scalar event; `value` is empty for values no field type accepts.
    bool scalar(std::optional<FieldValue> value, std::string_view found) {
        if (skip_depth_ > 0) return true;
        // With no member awaited, the scalar stands either at the top level or directly in an
        // array of objects, and both are refused.
        if (!awaiting_member_value()) {
            if (frames_.empty()) return refuse(top_ == Top::Array ? "expected an array" : "expected an object");
            return refuse("expected an object");
        }
        auto& frame = frames_.back();
        std::size_t const index = *frame.member;
        frame.member.reset();
        if (index == kIgnoredMember) return true;
        auto const& field = frame.fields[index];
        // Optional does not mean nullable: a null for a Text member is refused even when the
        // member may be missing.
        if (!value || !accepts(field, *value)) return refuse_type(found, index);
        // A null is never compared with the allowed texts, so a NullableText member that has such
        // a list still accepts null.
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
        // The number of bytes the parser had taken when the event was raised. A number ends only
        // once the character after it is read, so for {"a": -1}, refused as Unsigned32, the count
        // is 9 and includes the closing brace.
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

// Drives one parse. The position variable lives here, written through the iterator and read by the
// reader, so it stays in scope until the error text is built.
std::expected<std::vector<Record>, std::string> run(std::string_view text, std::span<FieldSpec const> fields,
                                                    RecordReader::Top top) {
    char const* read_up_to = text.data();
    RecordReader reader(text, &read_up_to, fields, top);
    TrackingIterator const first(text.data(), &read_up_to);
    TrackingIterator const last(text.data() + text.size(), nullptr);
    bool const accepted = nlohmann::json::sax_parse(first, last, &reader, nlohmann::json::input_format_t::json,
                                                    /*strict=*/true);
    if (!accepted) {
        // A fallback, so that a failed parse does not come back with an empty message.
        if (reader.error.empty()) reader.error = "unreadable JSON";
        return std::unexpected(std::move(reader.error));
    }
    return std::move(reader.records);
}

// Builds the tree of a whole document, refusing a member that repeats in
// its object. nlohmann's own DOM builder would keep the last one silently.
class TreeBuilder {
public:
    TreeBuilder(std::string_view text, char const* const* read_up_to) : text_(text), read_up_to_(read_up_to) {}

    Json root;
    std::string error;

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool value) { return put(Json(value)); }
    bool number_integer(std::int64_t value) { return put(Json(value)); }
    bool number_unsigned(std::uint64_t value) { return put(Json(value)); }
    bool number_float(double value, std::string const&) { return put(Json(value)); }
    bool string(std::string& value) { return put(Json(std::move(value))); }
    bool binary(nlohmann::json::binary_t&) { return refuse("binary data"); }

    bool start_object(std::size_t) {
        if (open_.size() >= kMaximumNesting) return refuse(nesting_refusal());
        if (!put(Json::object())) return false;
        // put left `pending_` on the container stored in the tree, not on the temporary, so the
        // events that follow fill the tree in place.
        open_.push_back(pending_);
        return true;
    }
    bool key(std::string& name) {
        Json& object = *open_.back();
        // Has to come before operator[], which would itself create the member. Without specs there
        // are no ignored names, so each one is checked.
        if (object.contains(name)) return refuse(fmt::format("duplicate member \"{}\"", name));
        // operator[] inserts a null as a placeholder; the next event is this member's value, and
        // put overwrites the null with it.
        pending_ = &object[name];
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) {
        if (open_.size() >= kMaximumNesting) return refuse(nesting_refusal());
        if (!put(Json::array())) return false;
        open_.push_back(pending_);
        return true;
    }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, std::string const&, nlohmann::json::exception const& exception) {
        std::string_view message = exception.what();
        if (auto const tag_end = message.find("] "); message.starts_with("[json.exception.") && tag_end != message.npos)
            message.remove_prefix(tag_end + 2);
        error = message;
        return false;
    }

private:
    // Places a value where the parser is: the root, the member whose key came
    // last, or the end of the open array. `pending_` then names the new value.
    bool put(Json value) {
        // No open container means the value is the document itself, be it a scalar or a container.
        if (open_.empty()) {
            root = std::move(value);
            pending_ = &root;
        } else if (open_.back()->is_array()) {
            // Growing an array may move its elements, but none of them is open at this point: only
            // the innermost container grows, and its finished children have left `open_`. That
            // keeps the pointers in `open_` valid.
            open_.back()->push_back(std::move(value));
            pending_ = &open_.back()->back();
        } else {
            *pending_ = std::move(value);
        }
        return true;
    }

    bool close() {
        // `pending_` needs no restoring, because the next key or the next array element sets it
        // again before it is read.
        open_.pop_back();
        return true;
    }

    bool refuse(std::string message) {
        auto const offset = static_cast<std::size_t>(*read_up_to_ - text_.data());
        error = fmt::format("{} at {}", message, position_text(text_, offset));
        return false;
    }

    std::string_view text_;
    char const* const* read_up_to_;
    // The containers around the next value, outermost first. The pointers lead into `root`, so the
    // builder must not be moved during a parse.
    std::vector<Json*> open_;
    Json* pending_ = nullptr;
};

// Both integer kinds share one wording, because nlohmann stores non-negative integers as unsigned
// and negative ones as signed, a difference the reader of a message need not see.
std::string_view found_word(Json const& value) {
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::string: return "a string";
    case Json::value_t::number_float: return "a fractional number";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "a number";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    default: return "a value";
    }
}

std::string type_error(std::string_view name, std::string_view expected, Json const& found) {
    return fmt::format("invalid type for member \"{}\": expected {}, found {}", name, expected, found_word(found));
}

// The member, or null for an absent one.
Json const* find_member(Json const& object, std::string_view name) {
    // A value that is not an object has no members, so a required one is reported as missing
    // rather than as a type error.
    if (!object.is_object()) return nullptr;
    auto const found = object.find(name);
    // The pointer leads into `object` and holds only while that is alive and unchanged.
    return found == object.end() ? nullptr : &*found;
}

} // namespace

// Accepts any JSON value at the top level, a bare scalar included, since there are no specs to
// hold the text against.
std::expected<Json, std::string> read_tree(std::string_view text) {
    char const* read_up_to = text.data();
    TreeBuilder builder(text, &read_up_to);
    TrackingIterator const first(text.data(), &read_up_to);
    TrackingIterator const last(text.data() + text.size(), nullptr);
    bool const accepted = nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json,
                                                    /*strict=*/true);
    if (!accepted) {
        if (builder.error.empty()) builder.error = "unreadable JSON";
        return std::unexpected(std::move(builder.error));
    }
    return std::move(builder.root);
}

std::expected<std::optional<std::string>, std::string> text_member(Json const& object, std::string_view name,
                                                                   Presence presence) {
    Json const* member = find_member(object, name);
    bool const optional = presence == Presence::Optional;
    // For an optional member, null and absence both give nullopt. For a required one, null goes on
    // to the type check and is reported as "expected a string, found null".
    if (member == nullptr || (optional && member->is_null())) {
        if (optional) return std::nullopt;
        return std::unexpected(fmt::format("missing member \"{}\"", name));
    }
    if (!member->is_string())
        return std::unexpected(type_error(name, optional ? "a string or null" : "a string", *member));
    return member->get<std::string>();
}

std::expected<std::optional<std::int64_t>, std::string> signed_member(Json const& object, std::string_view name,
                                                                      int bits, Presence presence) {
    Json const* member = find_member(object, name);
    bool const optional = presence == Presence::Optional;
    if (member == nullptr || (optional && member->is_null())) {
        if (optional) return std::nullopt;
        return std::unexpected(fmt::format("missing member \"{}\"", name));
    }
    // Any `bits` other than 32 selects the 64-bit range.
    std::string_view const expected = bits == 32 ? "a signed 32-bit integer" : "a signed 64-bit integer";
    std::int64_t const low =
        bits == 32 ? std::numeric_limits<std::int32_t>::min() : std::numeric_limits<std::int64_t>::min();
    std::int64_t const high =
        bits == 32 ? std::numeric_limits<std::int32_t>::max() : std::numeric_limits<std::int64_t>::max();
    // Tested first because is_number_integer is also true for unsigned values. Read as signed,
    // 9223372036854775808 would wrap to a negative number and pass the 64-bit range check.
    if (member->is_number_unsigned()) {
        auto const value = member->get<std::uint64_t>();
        // The lower bound needs no test, as the value cannot be negative. With 32 bits, 2147483648
        // fails here against 2147483647.
        if (value > static_cast<std::uint64_t>(high))
            return std::unexpected(fmt::format("member \"{}\" is out of range for {}", name, expected));
        return static_cast<std::int64_t>(value);
    }
    if (member->is_number_integer()) {
        auto const value = member->get<std::int64_t>();
        if (value < low || value > high)
            return std::unexpected(fmt::format("member \"{}\" is out of range for {}", name, expected));
        return value;
    }
    // Fractional numbers end here too, even 1.0, because nlohmann stores them as floats.
    return std::unexpected(type_error(name, expected, *member));
}

// A null member is a type error here, not an absence. On success the pointer is never null, and it
// borrows from `object`, which must outlive it.
std::expected<Json const*, std::string> array_member(Json const& object, std::string_view name) {
    Json const* member = find_member(object, name);
    if (member == nullptr) return std::unexpected(fmt::format("missing member \"{}\"", name));
    if (!member->is_array()) return std::unexpected(type_error(name, "an array", *member));
    return member;
}

std::expected<std::vector<Record>, std::string> read_record_array(std::string_view text,
                                                                  std::span<FieldSpec const> fields) {
    // The records keep the order of the text, and an empty array is a success with an empty
    // vector.
    return run(text, fields, RecordReader::Top::Array);
}

// The record has a slot for each spec, not for each member found: with optional specs for name and
// port, in that order, {"port": 80} gives an empty slot and then 80.
std::expected<Record, std::string> read_record(std::string_view text, std::span<FieldSpec const> fields) {
    auto records = run(text, fields, RecordReader::Top::Object);
    if (!records) return std::unexpected(std::move(records).error());
    if (records->size() != 1) return std::unexpected(std::string("expected an object"));
    return std::move(records->front());
}

} // namespace lodra::json
