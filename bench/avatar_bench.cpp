// Setting a profile picture from a 12-megapixel JPEG near the 4 MB limit:
// the file checks, the full decode, the reduction to 256 pixels, the JPEG
// encoding and the upsert with its read-back.
#include <benchmark/benchmark.h>

#include "bench_host.hpp"

#include "auth/session.hpp"
#include "commands/profile.hpp"
#include "core/picture_file.hpp"
#include "support/picture_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace lodra;
using namespace lodra::commands;
using namespace lodra::testing::pictures;

class SignedIn final : public auth::SignInSession {
public:
    Result<auth::Identity> require_signed_in_identity() override {
        return auth::Identity{.sub = "bench-account", .email = "", .name = ""};
    }
};

// A signed-in host whose data folder is the benchmark's temp folder.
struct BenchHost final {
    explicit BenchHost(std::filesystem::path dir) : host(std::move(dir)) {
        host.states().manage<auth::SignInSession>(std::make_shared<SignedIn>());
    }
    operator Host&() { return host; }
    bench::InlineHost host;
};

// A lightly noisy 4000 x 3000 picture at the highest quality that still
// fits the 4 MB limit, so decoding costs what a real photograph costs.
std::vector<std::byte> photo_jpeg() {
    auto const pixels = make_pixels(4000, 3000, 3, Pattern::LightNoise);
    for (int quality = 95; quality > 10; quality -= 5) {
        auto jpeg = jpeg_of(pixels, quality);
        if (jpeg.size() <= image::kMaxImageFileBytes) return jpeg;
    }
    return jpeg_of(pixels, 10);
}

void BM_Avatar_SetUserAvatarFrom12MegapixelJpeg(benchmark::State& state) {
    testing::TempDir dir;
    auto const photo = photo_jpeg();
    write_file(dir / "photo.jpg", photo);
    BenchHost host(dir / "data");
    for (auto _ : state) {
        auto const avatar = profile::set_user_avatar(host, (dir / "photo.jpg").string());
        if (!avatar) state.SkipWithError(avatar.error().message().c_str());
        benchmark::DoNotOptimize(avatar);
    }
    state.counters["file_bytes"] = static_cast<double>(photo.size());
}
BENCHMARK(BM_Avatar_SetUserAvatarFrom12MegapixelJpeg)->Unit(benchmark::kMillisecond);

} // namespace
