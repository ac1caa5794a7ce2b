#include "core/image_codec.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <png.h>
// jpeglib.h needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>
#include <stb_image_resize.h>

// libpng and libjpeg report errors by longjmp. Each codec operation is
// therefore split in two: an outer C++ function that owns every resource
// (vectors, libpng/libjpeg structures) in a state object, and an inner
// function that calls setjmp and then only C functions. A longjmp thus never
// skips a C++ destructor, and everything the inner function touches after
// setjmp lives in the state object in memory, not in registers.

namespace lodra::image {

std::string_view mime_text(ImageKind kind) { return kind == ImageKind::Png ? "image/png" : "image/jpeg"; }

namespace {

std::uint8_t const* as_uchars(std::span<std::byte const> bytes) {
    return reinterpret_cast<std::uint8_t const*>(bytes.data());
}

// ------------------------------------------------------------------- libpng

[[noreturn]] void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_ignore_warning(png_structp, png_const_charp) {}

struct PngSource {
    std::span<std::byte const> bytes;
    std::size_t offset = 0;
};

void png_read_from_memory(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length > source->bytes.size() - source->offset) png_error(png, "read past the end of the data");
    std::memcpy(out, source->bytes.data() + source->offset, length);
    source->offset += length;
}

struct PngReadState {
    PngSource source;
    png_structp png = nullptr;
    png_infop info = nullptr;
    Pixels pixels;
    std::vector<png_bytep> rows;

    ~PngReadState() {
        if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
};

// Reads the header, sets the transforms and sizes the pixel buffer.
void png_read_layout(PngReadState& state) {
    png_read_info(state.png, state.info);
    // Palette to RGB, grey below 8 bits to 8 bits, tRNS to an alpha channel.
    png_set_expand(state.png);
    if (png_get_bit_depth(state.png, state.info) == 16 && std::endian::native == std::endian::little)
        png_set_swap(state.png);
    png_set_interlace_handling(state.png);
    png_read_update_info(state.png, state.info);

    state.pixels.width = png_get_image_width(state.png, state.info);
    state.pixels.height = png_get_image_height(state.png, state.info);
    state.pixels.channels = png_get_channels(state.png, state.info);
    state.pixels.bit_depth = png_get_bit_depth(state.png, state.info);
}

bool png_decode_into(PngReadState& state) {
    if (setjmp(png_jmpbuf(state.png)) != 0) return false;
    png_set_read_fn(state.png, &state.source, png_read_from_memory);
    png_read_layout(state);
    if (state.pixels.channels < 1 || state.pixels.channels > 4) return false;
    if (state.pixels.bit_depth != 8 && state.pixels.bit_depth != 16) return false;
    return true;
}

bool png_read_rows(PngReadState& state) {
    if (setjmp(png_jmpbuf(state.png)) != 0) return false;
    png_read_image(state.png, state.rows.data());
    png_read_end(state.png, nullptr);
    return true;
}

// ------------------------------------------------------------------ libjpeg

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    bool corrupt_data = false;
};

[[noreturn]] void jpeg_fail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); }

// Warnings are not printed. Those that mean the entropy-coded data is broken
// or cut short mark the picture as undecodable. A scan that breaks the
// progression (a refinement repeated, say) ends the decoding at once: the
// same scan repeated thousands of times would otherwise take minutes. The
// many harmless warnings of real photos change nothing.
void jpeg_note(j_common_ptr info, int level) {
    if (level >= 0) return; // trace messages
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    int const code = errors->manager.msg_code;
    if (code == JWRN_BOGUS_PROGRESSION) jpeg_fail(info);
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE) errors->corrupt_data = true;
}

// libjpeg calls its progress monitor while it takes in the scans of a
// progressive file; past kMaxJpegScans the decoding ends.
void jpeg_count_scans(j_common_ptr info) {
    auto const* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kMaxJpegScans) jpeg_fail(info);
}

void jpeg_silence(j_common_ptr) {}

void install_jpeg_errors(JpegErrors& errors) {
    jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpeg_fail;
    errors.manager.emit_message = jpeg_note;
    errors.manager.output_message = jpeg_silence;
}

struct JpegReadState {
    JpegErrors errors;
    jpeg_progress_mgr progress{jpeg_count_scans, 0, 0, 0, 0};
    jpeg_decompress_struct info{};
    bool created = false;
    Pixels pixels;
    bool cmyk = false;

    ~JpegReadState() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

bool jpeg_read_header_into(JpegReadState& state, std::span<std::byte const> bytes) {
    if (setjmp(state.errors.jump) != 0) return false;
    jpeg_create_decompress(&state.info);
    state.created = true;
    state.info.progress = &state.progress;
    jpeg_mem_src(&state.info, as_uchars(bytes), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&state.info, TRUE);
    switch (state.info.jpeg_color_space) {
    case JCS_GRAYSCALE: state.info.out_color_space = JCS_GRAYSCALE; break;
    case JCS_CMYK:
    case JCS_YCCK:
        state.info.out_color_space = JCS_CMYK;
        state.cmyk = true;
        break;
    default: state.info.out_color_space = JCS_RGB; break;
    }
    jpeg_start_decompress(&state.info);
    state.pixels.width = state.info.output_width;
    state.pixels.height = state.info.output_height;
    state.pixels.channels = state.info.output_components;
    state.pixels.bit_depth = 8;
    return true;
}

bool jpeg_read_rows(JpegReadState& state) {
    if (setjmp(state.errors.jump) != 0) return false;
    std::size_t const row_bytes = state.pixels.row_bytes();
    while (state.info.output_scanline < state.info.output_height) {
        JSAMPROW row = state.pixels.samples.data() + row_bytes * state.info.output_scanline;
        jpeg_read_scanlines(&state.info, &row, 1);
    }
    jpeg_finish_decompress(&state.info);
    return true;
}

// Adobe's applications, which write nearly every CMYK JPEG, store the inks
// inverted; libjpeg hands them over as stored.
Pixels cmyk_to_rgb(Pixels const& cmyk) {
    Pixels rgb{.width = cmyk.width, .height = cmyk.height, .channels = 3, .bit_depth = 8, .samples = {}};
    std::size_t const count = std::size_t{cmyk.width} * cmyk.height;
    rgb.samples.resize(count * 3);
    for (std::size_t pixel = 0; pixel < count; ++pixel) {
        unsigned const key = cmyk.samples[pixel * 4 + 3];
        for (int channel = 0; channel < 3; ++channel)
            rgb.samples[pixel * 3 + channel] = static_cast<std::uint8_t>(cmyk.samples[pixel * 4 + channel] * key / 255);
    }
    return rgb;
}

struct JpegWriteState {
    JpegErrors errors;
    jpeg_compress_struct info{};
    bool created = false;
    unsigned char* buffer = nullptr; // malloc'ed by jpeg_mem_dest
    unsigned long size = 0;

    ~JpegWriteState() {
        if (created) jpeg_destroy_compress(&info);
        std::free(buffer);
    }
};

bool jpeg_encode_into(JpegWriteState& state, Pixels const& rgb, int quality) {
    if (setjmp(state.errors.jump) != 0) return false;
    jpeg_create_compress(&state.info);
    state.created = true;
    jpeg_mem_dest(&state.info, &state.buffer, &state.size);
    state.info.image_width = rgb.width;
    state.info.image_height = rgb.height;
    state.info.input_components = 3;
    state.info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&state.info);
    jpeg_set_quality(&state.info, quality, TRUE);
    jpeg_start_compress(&state.info, TRUE);
    std::size_t const row_bytes = rgb.row_bytes();
    while (state.info.next_scanline < state.info.image_height) {
        // libjpeg's row type is not const, but the rows are only read.
        auto* row = const_cast<JSAMPLE*>(rgb.samples.data() + row_bytes * state.info.next_scanline);
        jpeg_write_scanlines(&state.info, &row, 1);
    }
    jpeg_finish_compress(&state.info);
    return true;
}

// ------------------------------------------------------------- PNG writing

struct PngWriteState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<std::byte> out;
    std::vector<png_bytep> rows;

    ~PngWriteState() {
        if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    }
};

void png_write_to_memory(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<PngWriteState*>(png_get_io_ptr(png));
    try {
        auto const* begin = reinterpret_cast<std::byte const*>(data);
        state->out.insert(state->out.end(), begin, begin + length);
    } catch (std::bad_alloc const&) {
        png_error(png, "out of memory");
    }
}

void png_flush_nothing(png_structp) {}

int png_color_type_for(int channels) {
    switch (channels) {
    case 1: return PNG_COLOR_TYPE_GRAY;
    case 2: return PNG_COLOR_TYPE_GRAY_ALPHA;
    case 3: return PNG_COLOR_TYPE_RGB;
    default: return PNG_COLOR_TYPE_RGB_ALPHA;
    }
}

bool png_encode_into(PngWriteState& state, Pixels const& pixels) {
    if (setjmp(png_jmpbuf(state.png)) != 0) return false;
    png_set_write_fn(state.png, &state, png_write_to_memory, png_flush_nothing);
    png_set_IHDR(state.png, state.info, pixels.width, pixels.height, pixels.bit_depth,
                 png_color_type_for(pixels.channels), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Adaptive filtering: libpng picks the best of the five filters per row.
    // The compression level is left at zlib's default.
    png_set_filter(state.png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_write_info(state.png, state.info);
    if (pixels.bit_depth == 16 && std::endian::native == std::endian::little) png_set_swap(state.png);
    png_write_image(state.png, state.rows.data());
    png_write_end(state.png, nullptr);
    return true;
}

bool valid_layout(Pixels const& pixels) {
    return pixels.width > 0 && pixels.height > 0 && pixels.channels >= 1 && pixels.channels <= 4 &&
           (pixels.bit_depth == 8 || pixels.bit_depth == 16) &&
           pixels.samples.size() == pixels.row_bytes() * pixels.height;
}

} // namespace

// --------------------------------------------------------------- decoding

std::optional<Pixels> decode_png(std::span<std::byte const> bytes) {
    try {
        PngReadState state;
        state.source.bytes = bytes;
        state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_ignore_warning);
        if (state.png == nullptr) return std::nullopt;
        state.info = png_create_info_struct(state.png);
        if (state.info == nullptr) return std::nullopt;
        if (!png_decode_into(state)) return std::nullopt;

        state.pixels.samples.resize(state.pixels.row_bytes() * state.pixels.height);
        state.rows.resize(state.pixels.height);
        for (std::uint32_t row = 0; row < state.pixels.height; ++row)
            state.rows[row] = state.pixels.samples.data() + state.pixels.row_bytes() * row;
        if (!png_read_rows(state)) return std::nullopt;
        return std::move(state.pixels);
    } catch (std::bad_alloc const&) {
        return std::nullopt; // a picture too large for memory
    }
}

std::optional<Pixels> decode_jpeg(std::span<std::byte const> bytes) {
    try {
        JpegReadState state;
        install_jpeg_errors(state.errors);
        state.info.err = &state.errors.manager;
        if (!jpeg_read_header_into(state, bytes)) return std::nullopt;
        if (state.pixels.channels != 1 && state.pixels.channels != 3 && !(state.cmyk && state.pixels.channels == 4))
            return std::nullopt;

        state.pixels.samples.resize(state.pixels.row_bytes() * state.pixels.height);
        if (!jpeg_read_rows(state) || state.errors.corrupt_data) return std::nullopt;
        if (state.cmyk) return cmyk_to_rgb(state.pixels);
        return std::move(state.pixels);
    } catch (std::bad_alloc const&) {
        return std::nullopt; // a picture too large for memory
    }
}

std::optional<Pixels> decode_image(std::span<std::byte const> bytes, ImageKind kind) {
    return kind == ImageKind::Png ? decode_png(bytes) : decode_jpeg(bytes);
}

// ---------------------------------------------------------------- resizing

PixelSize fit_inside(PixelSize size, std::uint32_t box) {
    if (size.width <= box && size.height <= box) return size;
    double const scale = std::min(static_cast<double>(box) / size.width, static_cast<double>(box) / size.height);
    auto const scaled = [&](std::uint32_t side) {
        return static_cast<std::uint32_t>(std::max(1.0, std::round(side * scale)));
    };
    return {scaled(size.width), scaled(size.height)};
}

// Area averaging. The resizer's triangle filter trips an assertion inside
// the library (which keeps its assertions on) for some scale factors, about
// one picture size in seventeen when fitting into 256 pixels (300 x 200 is
// one): the whole program would abort on an ordinary photograph.
constexpr stbir_filter kResizeFilter = STBIR_FILTER_BOX;

std::optional<Pixels> resize(Pixels const& source, PixelSize target) {
    try {
        if (!valid_layout(source) || target.width == 0 || target.height == 0) return std::nullopt;
        Pixels out{.width = target.width,
                   .height = target.height,
                   .channels = source.channels,
                   .bit_depth = source.bit_depth,
                   .samples = {}};
        out.samples.resize(out.row_bytes() * out.height);

        int const alpha_channel = source.channels == 2 ? 1 : source.channels == 4 ? 3 : STBIR_ALPHA_CHANNEL_NONE;
        auto const in_w = static_cast<int>(source.width);
        auto const in_h = static_cast<int>(source.height);
        auto const out_w = static_cast<int>(out.width);
        auto const out_h = static_cast<int>(out.height);
        auto const in_stride = static_cast<int>(source.row_bytes());
        auto const out_stride = static_cast<int>(out.row_bytes());
        int ok = 0;
        if (source.bit_depth == 8) {
            ok = stbir_resize_uint8_generic(source.samples.data(), in_w, in_h, in_stride, out.samples.data(), out_w,
                                            out_h, out_stride, source.channels, alpha_channel, 0, STBIR_EDGE_CLAMP,
                                            kResizeFilter, STBIR_COLORSPACE_LINEAR, nullptr);
        } else {
            ok = stbir_resize_uint16_generic(reinterpret_cast<stbir_uint16 const*>(source.samples.data()), in_w, in_h,
                                             in_stride, reinterpret_cast<stbir_uint16*>(out.samples.data()), out_w,
                                             out_h, out_stride, source.channels, alpha_channel, 0, STBIR_EDGE_CLAMP,
                                             kResizeFilter, STBIR_COLORSPACE_LINEAR, nullptr);
        }
        if (ok == 0) return std::nullopt;
        return out;
    } catch (std::bad_alloc const&) {
        return std::nullopt; // a picture too large for memory
    }
}

Pixels to_rgb8(Pixels const& source) {
    Pixels rgb{.width = source.width, .height = source.height, .channels = 3, .bit_depth = 8, .samples = {}};
    std::size_t const count = std::size_t{source.width} * source.height;
    rgb.samples.resize(count * 3);
    int const colour_channels = source.channels >= 3 ? 3 : 1;
    for (std::size_t pixel = 0; pixel < count; ++pixel) {
        for (int channel = 0; channel < 3; ++channel) {
            std::size_t const sample = pixel * source.channels + (colour_channels == 3 ? channel : 0);
            std::uint8_t value = 0;
            if (source.bit_depth == 8) {
                value = source.samples[sample];
            } else {
                std::uint16_t wide = 0;
                std::memcpy(&wide, source.samples.data() + sample * 2, 2);
                value = static_cast<std::uint8_t>((wide * 255u + 32767u) / 65535u);
            }
            rgb.samples[pixel * 3 + channel] = value;
        }
    }
    return rgb;
}

// ---------------------------------------------------------------- encoding

std::optional<std::vector<std::byte>> encode_png(Pixels const& pixels) {
    try {
        if (!valid_layout(pixels)) return std::nullopt;
        PngWriteState state;
        state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_ignore_warning);
        if (state.png == nullptr) return std::nullopt;
        state.info = png_create_info_struct(state.png);
        if (state.info == nullptr) return std::nullopt;
        state.rows.resize(pixels.height);
        for (std::uint32_t row = 0; row < pixels.height; ++row)
            // libpng's row type is not const, but the rows are only read.
            state.rows[row] = const_cast<png_bytep>(pixels.samples.data() + pixels.row_bytes() * row);
        if (!png_encode_into(state, pixels)) return std::nullopt;
        return std::move(state.out);
    } catch (std::bad_alloc const&) {
        return std::nullopt; // a picture too large for memory
    }
}

std::optional<std::vector<std::byte>> encode_jpeg(Pixels const& pixels, int quality) {
    try {
        if (!valid_layout(pixels)) return std::nullopt;
        Pixels const rgb = pixels.channels == 3 && pixels.bit_depth == 8 ? Pixels{} : to_rgb8(pixels);
        Pixels const& input = rgb.channels == 3 ? rgb : pixels;

        JpegWriteState state;
        install_jpeg_errors(state.errors);
        state.info.err = &state.errors.manager;
        if (!jpeg_encode_into(state, input, quality)) return std::nullopt;
        auto const* begin = reinterpret_cast<std::byte const*>(state.buffer);
        return std::vector<std::byte>(begin, begin + state.size);
    } catch (std::bad_alloc const&) {
        return std::nullopt; // a picture too large for memory
    }
}

} // namespace lodra::image
