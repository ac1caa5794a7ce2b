// Builds event-stream frames the way Bedrock sends them, for fakes and
// decoder tests. The checksums come from zlib's crc32, not from the code
// under test, so that both sides do not share a mistake.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <zlib.h>

namespace lodra::testing {

inline void append_be(std::string& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (i * 8)) & 0xFF));
}

inline std::uint32_t zlib_crc(std::string_view bytes) {
    return static_cast<std::uint32_t>(
        ::crc32(0L, reinterpret_cast<Bytef const*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// One frame whose headers are all strings (what Bedrock sends).
inline std::string event_frame(std::vector<std::pair<std::string, std::string>> const& string_headers,
                               std::string_view payload) {
    std::string headers;
    for (auto const& [name, value] : string_headers) {
        headers.push_back(static_cast<char>(name.size()));
        headers += name;
        headers.push_back(7);
        append_be(headers, value.size(), 2);
        headers += value;
    }
    std::string frame;
    append_be(frame, 16 + headers.size() + payload.size(), 4);
    append_be(frame, headers.size(), 4);
    append_be(frame, zlib_crc(frame), 4);
    frame += headers;
    frame += payload;
    append_be(frame, zlib_crc(frame), 4);
    return frame;
}

// An "event" message of the given type with a JSON payload.
inline std::string bedrock_event(std::string const& event_type, std::string_view json) {
    return event_frame({{":event-type", event_type}, {":content-type", "application/json"}, {":message-type", "event"}},
                       json);
}

inline std::string bedrock_text_delta(std::string_view json_quoted_text) {
    return bedrock_event("contentBlockDelta", std::string(R"({"contentBlockIndex":0,"delta":{"text":)") +
                                                  std::string(json_quoted_text) + R"(},"p":"abcd"})");
}

inline std::string bedrock_exception(std::string const& exception_type, std::string_view message) {
    return event_frame(
        {{":exception-type", exception_type}, {":content-type", "application/json"}, {":message-type", "exception"}},
        std::string(R"({"message":")") + std::string(message) + "\"}");
}

} // namespace lodra::testing
