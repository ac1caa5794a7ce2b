// Record descriptions: the column list, and the tree and streamed JSON of a
// record derived from one field list, byte for byte the same.
#include "core/record.hpp"

#include <gtest/gtest.h>

#include "core/record_json.hpp"

namespace lodra {
namespace {

struct Sample {
    std::int64_t id = 0;
    std::string label;
    std::int32_t day = 0;
    bool active = false;
    std::optional<std::int64_t> link;
};

} // namespace

// The unnamed namespace is closed around this because a specialisation must stand in a namespace
// that encloses its template.
template <>
struct RecordTraits<Sample> {
    static constexpr std::string_view name = "Sample";
    // The order here, not that of the struct, sets the order of the columns and of the JSON
    // members.
    static constexpr auto fields =
        std::make_tuple(field("id", &Sample::id), field("label", &Sample::label), field("day", &Sample::day),
                        field("active", &Sample::active), field("link", &Sample::link));
};

namespace {

static_assert(record::field_count<Sample> == 5);
static_assert(record::column_list<Sample> == "id, label, day, active, link");

std::string streamed(Sample const& sample) {
    json::Writer writer;
    record::write_json(sample, writer);
    EXPECT_TRUE(writer.valid());
    return writer.take();
}

TEST(RecordJson, TreeAndStreamAgreeOnEveryFieldKind) {
    struct Case {
        Sample sample;
        std::string_view text;
    } const cases[] = {
        {{}, R"({"id":0,"label":"","day":0,"active":false,"link":null})"},
        {{-9, "a\"b\n\x01", -31, true, 7}, R"({"id":-9,"label":"a\"b\n\u0001","day":-31,"active":true,"link":7})"},
        {{1, "caf\xC3\xA9", 31, false, std::nullopt},
         "{\"id\":1,\"label\":\"caf\xC3\xA9\",\"day\":31,\"active\":false,"
         "\"link\":null}"},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(json::to_compact(record::to_json(c.sample)).value(), c.text);
        EXPECT_EQ(streamed(c.sample), c.text);
    }
}

TEST(RecordColumnList, IsNulTerminatedForTheSqlBuilders) {
    auto const list = record::column_list<Sample>;
    // A string_view promises no terminator, so this one is checked: the concatenation below passes
    // only data() and runs until it meets the NUL.
    EXPECT_EQ(list.data()[list.size()], '\0');
    EXPECT_EQ(std::string("SELECT ") + list.data() + " FROM t", "SELECT id, label, day, active, link FROM t");
}

} // namespace
} // namespace lodra
