#include "core/full_case.hpp"

#include <memory>
#include <stdexcept>

#include <unicode/ucasemap.h>

#include "core/text.hpp"

namespace lodra::text {

namespace {

struct CaseMapCloser {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
};
using CaseMap = std::unique_ptr<UCaseMap, CaseMapCloser>;

// The root locale: ICU reads "" as the language-neutral mappings, where a
// null locale would mean the process's default one.
CaseMap open_root_case_map() {
    UErrorCode status = U_ZERO_ERROR;
    CaseMap map(ucasemap_open("", 0, &status));
    // Only an allocation failure can get here; the data is built into ICU.
    if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
    return map;
}

// One case map per thread: a UCaseMap is immutable once opened, but ICU does
// not promise that one may be shared between threads.
UCaseMap const* root_case_map() {
    thread_local CaseMap const map = open_root_case_map();
    return map.get();
}

using Utf8CaseMapping = int32_t (*)(UCaseMap const*, char*, int32_t, char const*, int32_t, UErrorCode*);

std::string map_case(std::string_view text, Utf8CaseMapping mapping) {
    auto const valid = to_valid_utf8(text);
    // Most texts keep their length; one retry at the exact size covers the
    // characters that grow.
    std::string mapped(valid.size(), '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t const length = mapping(root_case_map(), mapped.data(), static_cast<int32_t>(mapped.size()),
                                       valid.data(), static_cast<int32_t>(valid.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            mapped.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
        mapped.resize(static_cast<std::size_t>(length));
        return mapped;
    }
    throw std::runtime_error("case mapping did not fit the size ICU asked for");
}

} // namespace

std::string to_upper_full(std::string_view text) { return map_case(text, &ucasemap_utf8ToUpper); }

std::string to_lower_full(std::string_view text) { return map_case(text, &ucasemap_utf8ToLower); }

} // namespace lodra::text
