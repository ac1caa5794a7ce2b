// A fresh folder under the system temp folder, removed with everything in it
// when the object goes away. Every test that touches files uses its own.
#pragma once

#include <filesystem>

namespace lodra::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;

    std::filesystem::path const& path() const { return path_; }
    std::filesystem::path operator/(std::filesystem::path const& child) const { return path_ / child; }

private:
    std::filesystem::path path_;
};

} // namespace lodra::testing
