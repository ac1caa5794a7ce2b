// Signatures of update packages: the minisign formats, verified with
// OpenSSL's Ed25519.
//
// Formats (all Base64 with the standard alphabet and padding):
//   public key file   "untrusted comment: ..." line, then one line holding
//                     "Ed" + 8-byte key id + 32-byte Ed25519 public key.
//                     The configured key is the Base64 text of that whole
//                     file (152 characters for minisign's usual comment); the
//                     bare key line alone (56 characters) is accepted too.
//   signature file    "untrusted comment: ..." line; a line holding the
//                     algorithm ("Ed" or "ED") + 8-byte key id + 64-byte
//                     signature; "trusted comment: <text>"; a line holding
//                     the 64-byte global signature. The update manifest
//                     carries the Base64 text of that whole file.
//
// A package verifies when, in this order: the signature's key id is the
// key's; the 64-byte signature is valid Ed25519 over the file ("Ed", legacy)
// or over the file's BLAKE2b-512 hash ("ED", prehashed; what minisign 0.10
// and newer, Debian's included, write unless told -l); and the global
// signature is valid over the 64 signature bytes followed by the trusted
// comment, so the comment cannot be swapped either.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace lodra::app::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
    KeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

enum class Algorithm {
    Ed25519,          // "Ed": the signature covers the file itself
    Ed25519Prehashed, // "ED": the signature covers BLAKE2b-512 of the file
};

struct Signature {
    Algorithm algorithm = Algorithm::Ed25519Prehashed;
    KeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// The key id as minisign prints it in its comments: the little-endian
// number in upper-case hexadecimal, without leading zeros.
std::string key_id_text(KeyId const& key_id);

// Strict Base64 (RFC 4648 alphabet, padded, no white space inside); nothing
// when the text is not exactly that.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

// The configured public key; surrounding white space is ignored.
Result<PublicKey> parse_public_key(std::string_view configured);

// The Base64 text of a signature file, as the update manifest carries it.
Result<Signature> parse_signature(std::string_view base64_text);

// Checks `file` against the signature and key (see the order above).
// `max_legacy_bytes` bounds the files read whole into memory for the legacy
// algorithm, which cannot be streamed.
Result<void> verify_file(PublicKey const& key, Signature const& signature, std::filesystem::path const& file,
                         std::uint64_t max_legacy_bytes);

} // namespace lodra::app::minisign
