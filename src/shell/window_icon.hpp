// The window icon: a 32 x 32 RGBA bitmap computed at compile time into the
// program's read-only data (a rounded square in the logo's 135-degree
// gradient with a white "L").
#pragma once

#include <array>
#include <cstdint>

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace lodra::shell {

inline constexpr int kIconSize = 32;

namespace detail {

struct Rgb {
    int r, g, b;
};

constexpr Rgb mix(Rgb a, Rgb b, int weight, int total) {
    return {a.r + (b.r - a.r) * weight / total, a.g + (b.g - a.g) * weight / total, a.b + (b.b - a.b) * weight / total};
}

// Inside a square with corners rounded by radius 7 (integer geometry).
constexpr bool inside_rounded_square(int x, int y) {
    constexpr int radius = 7;
    int const cx = x < radius ? radius : (x > kIconSize - 1 - radius ? kIconSize - 1 - radius : x);
    int const cy = y < radius ? radius : (y > kIconSize - 1 - radius ? kIconSize - 1 - radius : y);
    int const dx = x - cx, dy = y - cy;
    return dx * dx + dy * dy <= radius * radius;
}

constexpr bool inside_letter(int x, int y) {
    return (x >= 11 && x < 15 && y >= 7 && y < 25) || (x >= 11 && x < 23 && y >= 21 && y < 25);
}

constexpr std::array<std::uint8_t, kIconSize * kIconSize * 4> make_icon() {
    std::array<std::uint8_t, kIconSize * kIconSize * 4> pixels{};
    constexpr Rgb start{0x81, 0x8c, 0xf8}, middle{0xa7, 0x8b, 0xfa}, end{0xf4, 0x72, 0xb6};
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            int const along = x + y; // 0 .. 62: the 135-degree diagonal
            Rgb colour = along <= 31 ? mix(start, middle, along, 31) : mix(middle, end, along - 31, 31);
            bool const inside = inside_rounded_square(x, y);
            if (inside_letter(x, y)) colour = {255, 255, 255};
            auto* pixel = &pixels[static_cast<std::size_t>((y * kIconSize + x) * 4)];
            pixel[0] = static_cast<std::uint8_t>(colour.r);
            pixel[1] = static_cast<std::uint8_t>(colour.g);
            pixel[2] = static_cast<std::uint8_t>(colour.b);
            pixel[3] = inside ? 255 : 0;
        }
    }
    return pixels;
}

} // namespace detail

inline constexpr std::array<std::uint8_t, kIconSize* kIconSize* 4> kWindowIcon = detail::make_icon();
static_assert(kWindowIcon.size() == 4096);

// A pixbuf over the read-only bitmap (the caller owns the reference).
inline GdkPixbuf* window_icon_pixbuf() {
    return gdk_pixbuf_new_from_data(kWindowIcon.data(), GDK_COLORSPACE_RGB, TRUE, 8, kIconSize, kIconSize,
                                    kIconSize * 4, nullptr, nullptr);
}

} // namespace lodra::shell
