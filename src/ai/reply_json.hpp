// Cutting the JSON out of a model's reply, for every one-shot AI feature
// (statement reading, the trends insight, the project advice). Models often
// wrap the JSON in a Markdown fence and sometimes add prose around it.
//
// The first case that applies wins (a fence is three backquotes):
//   1. a "```json" opener with a fence after it: the text between the two;
//   2. otherwise any fence: from just after the first fence's line (a
//      language tag such as "JSON" is skipped with it; without a line feed
//      after the fence, from right after the fence) to the next fence, when
//      there is one; without a closing fence, the whole reply;
//   3. no fence at all: the whole reply.
// The result is trimmed of white space. It is not checked here: the caller
// reads it as exactly one JSON value, so prose after a bare object is
// refused there.
#pragma once

#include <string_view>

namespace lodra::ai {

std::string_view extract_reply_json(std::string_view reply);

} // namespace lodra::ai
