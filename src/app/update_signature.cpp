/*
 * Checks a file against a minisign public key and signature, using OpenSSL for Ed25519 and
 * BLAKE2b-512. parse_public_key and parse_signature decode Base64 text into fixed-size fields and
 * refuse a wrong length or marker, so verify_file can work on whole values. verify_file then
 * compares the key ids, verifies the signature over the file or its digest, and last verifies the
 * second signature that covers the trusted comment. A failure at any step is returned as an error,
 * and success means that all of them passed.
 */
#include "app/update_signature.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <span>

#include <fmt/format.h>
#include <openssl/evp.h>

namespace lodra::app::minisign {

namespace {

namespace fs = std::filesystem;

// Both prefixes include the space after the colon, so cutting kTrustedPrefix off a line leaves the
// bare comment.
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Lets unique_ptr release the OpenSSL object on every return path. EVP_PKEY_free accepts null, as
// does EVP_MD_CTX_free below.
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using PkeyHandle = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtxHandle = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

AppError bad_key() { return AppError::validation("The update public key is not a valid minisign public key"); }
AppError bad_signature() { return AppError::validation("The update signature is not a valid minisign signature"); }

// Returns a view into the caller's text. It strips the ends alone, so whitespace inside the Base64
// still makes decode_base64 fail.
std::string_view trim(std::string_view text) {
    auto const is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// The lines of a small text file: "\n" or "\r\n" endings, a final line
// break optional.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    // A final line break adds no empty line, but inner ones count: "a\n" gives one line and
    // "a\n\nb" gives three.
    while (!text.empty()) {
        auto const end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Borrows the bytes without copying, so the vector must outlive the view and any lines split from
// it.
std::string_view as_text(std::vector<std::uint8_t> const& bytes) {
    return {reinterpret_cast<char const*>(bytes.data()), bytes.size()};
}

// Ed25519 over `message`, with OpenSSL's one-shot verifier (Ed25519 takes no
// separate digest).
bool ed25519_verify(PublicKey const& key, std::span<std::uint8_t const> message,
                    std::array<std::uint8_t, 64> const& signature) {
    PkeyHandle pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
    MdCtxHandle ctx(EVP_MD_CTX_new());
    if (!pkey || !ctx) return false;
    // The digest argument has to be null for Ed25519; OpenSSL refuses to set it up with one.
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    // Compared with 1 and not used as a truth value, because OpenSSL may return a negative number
    // on error, which would count as true.
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

// Hashes in pieces of 64 KiB, so the memory used does not grow with the file.
Result<std::vector<std::uint8_t>> blake2b512_of_file(fs::path const& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail(AppError::file(fmt::format("Could not read {}", file.string())));
    MdCtxHandle ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1)
        return fail(AppError::file("BLAKE2b-512 is not available"));
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually comes up short and sets the fail state, yet its bytes still count.
        // A file of 100000 bytes is hashed as 65536 and then 34464.
        auto const got = in.gcount();
        if (got > 0 && EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(got)) != 1)
            return fail(AppError::file("BLAKE2b-512 failed"));
    }
    // Reaching the end also stops the loop with the fail bit set, so bad() is what tells a real
    // read error from a normal end.
    if (in.bad()) return fail(AppError::file(fmt::format("Could not read {}", file.string())));
    std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1) return fail(AppError::file("BLAKE2b-512 failed"));
    // The buffer was sized for the longest digest OpenSSL has; this cuts it to the 64 bytes
    // BLAKE2b-512 wrote. Surplus bytes would become part of the verified message.
    digest.resize(length);
    return digest;
}

Result<std::vector<std::uint8_t>> whole_file(fs::path const& file, std::uint64_t max_bytes) {
    std::error_code error;
    auto const size = fs::file_size(file, error);
    if (error) return fail(AppError::file(fmt::format("Could not read {}: {}", file.string(), error.message())));
    // Checked before the allocation below: a signature without prehashing needs the entire file in
    // memory at once.
    if (size > max_bytes)
        return fail(AppError::validation(
            fmt::format("The update is too large ({} bytes) for a signature without prehashing", size)));
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes(size);
    // Fails if fewer than `size` bytes arrive, for example when the file shrank after its size was
    // taken.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
        return fail(AppError::file(fmt::format("Could not read {}", file.string())));
    return bytes;
}

// Gives -1 for anything outside the alphabet, "=" included; decode_base64 decides where padding
// may stand.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

std::string key_id_text(KeyId const& key_id) {
    std::uint64_t value = 0;
    // Reads the id as a little-endian number, starting from the last byte: 01 followed by seven
    // zero bytes prints as 0000000000000001.
    for (std::size_t i = key_id.size(); i-- > 0;) value = (value << 8) | key_id[i];
    return fmt::format("{:016X}", value); // every key id is 16 digits, leading zeros too
}

// Strict on purpose of the callers' length checks: no whitespace, no missing padding, and an empty
// text is refused instead of giving zero bytes.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (text.ends_with("==")) {
        padding = 2;
    } else if (text.ends_with('=')) {
        padding = 1;
    }
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool const last = i + 4 == text.size();
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            char const c = text[i + j];
            int value = base64_value(c);
            // Accepts "=" in the closing positions of the last group alone. "QQ==" passes, while
            // "Q=Q=" has a padding of 1 and fails at its second character.
            if (c == '=' && last && j >= 4 - padding) value = 0;
            if (value < 0) return std::nullopt;
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        // Four characters make 24 bits, taken from the top: "TWFu" gives 0x4D616E and so the bytes
        // 4D, 61 and 6E. Padding drops the lower ones.
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (!(last && padding == 2)) out.push_back(static_cast<std::uint8_t>(group >> 8));
        if (!(last && padding >= 1)) out.push_back(static_cast<std::uint8_t>(group));
        // Padding must stand for zero bits, or two texts would decode alike.
        if (last && padding == 2 && (group & 0xFFFF) != 0) return std::nullopt;
        // "TWE=" leaves the low byte zero and passes; "TWF=" leaves 0x40 there and is refused,
        // though both would give the bytes 4D and 61.
        if (last && padding == 1 && (group & 0xFF) != 0) return std::nullopt;
    }
    return out;
}

// Accepts two forms: the Base64 of a whole key file, whose second line is then decoded again, or
// that key line by itself.
Result<PublicKey> parse_public_key(std::string_view configured) {
    auto decoded = decode_base64(trim(configured));
    if (!decoded) return fail(bad_key());
    std::vector<std::uint8_t> key_bytes = *decoded;
    if (as_text(*decoded).starts_with(kUntrustedPrefix)) {
        auto const lines = split_lines(as_text(*decoded));
        if (lines.size() < 2) return fail(bad_key());
        auto inner = decode_base64(lines[1]);
        if (!inner) return fail(bad_key());
        key_bytes = std::move(*inner);
    }
    // 42 bytes are the 2-byte marker, the 8-byte key id and the 32-byte Ed25519 key, which the
    // copies below take from offsets 2 and 10.
    if (key_bytes.size() != 42 || key_bytes[0] != 'E' || key_bytes[1] != 'd') return fail(bad_key());
    PublicKey key;
    std::copy_n(key_bytes.begin() + 2, 8, key.key_id.begin());
    std::copy_n(key_bytes.begin() + 10, 32, key.key.begin());
    return key;
}

Result<Signature> parse_signature(std::string_view base64_text) {
    auto decoded = decode_base64(trim(base64_text));
    if (!decoded) return fail(bad_signature());
    auto const lines = split_lines(as_text(*decoded));
    if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
        return fail(bad_signature());
    // Blank lines after the fourth are tolerated, any other content is not.
    for (std::size_t i = 4; i < lines.size(); ++i)
        if (!lines[i].empty()) return fail(bad_signature());

    auto const signature_bytes = decode_base64(lines[1]);
    auto const global_bytes = decode_base64(lines[3]);
    // 74 bytes are the 2-byte algorithm, the 8-byte key id and the 64-byte signature. The second
    // signature is 64 bytes with no header.
    if (!signature_bytes || signature_bytes->size() != 74 || !global_bytes || global_bytes->size() != 64)
        return fail(bad_signature());

    Signature signature;
    // The case of the second letter is the whole difference: "Ed" signs the file's bytes, "ED"
    // signs their BLAKE2b-512 digest.
    std::string_view const algorithm = as_text(*signature_bytes).substr(0, 2);
    if (algorithm == "Ed") {
        signature.algorithm = Algorithm::Ed25519;
    } else if (algorithm == "ED") {
        signature.algorithm = Algorithm::Ed25519Prehashed;
    } else {
        return fail(AppError::validation("The update signature uses an unsupported algorithm"));
    }
    std::copy_n(signature_bytes->begin() + 2, 8, signature.key_id.begin());
    std::copy_n(signature_bytes->begin() + 10, 64, signature.signature.begin());
    signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    std::copy_n(global_bytes->begin(), 64, signature.global_signature.begin());
    return signature;
}

Result<void> verify_file(PublicKey const& key, Signature const& signature, fs::path const& file,
                         std::uint64_t max_legacy_bytes) {
    // Comes first because it needs no file access and gives a clearer message than a failed
    // signature would. A matching id proves nothing yet; the checks below do that.
    if (signature.key_id != key.key_id)
        return fail(AppError::validation(fmt::format("The update is signed with another key (key id {}, expected {})",
                                                     key_id_text(signature.key_id), key_id_text(key.key_id))));
    // The size limit applies to the form without prehashing alone, since the other one never holds
    // the whole file.
    auto const message = signature.algorithm == Algorithm::Ed25519Prehashed ? blake2b512_of_file(file)
                                                                            : whole_file(file, max_legacy_bytes);
    if (!message) return fail(message.error());
    if (!ed25519_verify(key, *message, signature.signature))
        return fail(AppError::validation("The update signature does not match the downloaded file"));

    // The second signature covers the 64 signature bytes followed by the comment without its
    // prefix, 84 bytes for a comment of 20. This ties the comment to this signature, so one taken
    // from another release fails.
    std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
    global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (!ed25519_verify(key, global_message, signature.global_signature))
        return fail(AppError::validation("The trusted comment of the update signature does not verify"));
    return {};
}

} // namespace lodra::app::minisign
