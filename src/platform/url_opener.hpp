// Opens a URL with the desktop's default handler for its scheme (for an
// https address, the person's browser). The desktop shell registers the
// real one as a managed state; tests register their own.
#pragma once

#include <expected>
#include <string>

namespace lodra::platform {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // The error text says why the handler could not be started.
    virtual std::expected<void, std::string> open(std::string const& url) = 0;
};

} // namespace lodra::platform
