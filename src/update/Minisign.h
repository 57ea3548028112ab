#pragma once
// minisign public keys and signatures (https://jedisct1.github.io/minisign/), as the release
// process publishes them: each file's text, base64-encoded once more. Verification uses
// Ed25519 and, for prehashed ("ED") signatures, a streaming BLAKE2b-512 digest (libsodium).

#include "core/Result.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ruvia::update {

struct MinisignPublicKey {
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 32> key{};
};

struct MinisignSignature {
    bool prehashed = false; ///< "ED": the BLAKE2b-512 digest of the file was signed
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 64> signature{};
    std::string trusted_comment;
    std::array<unsigned char, 64> global_signature{};
};

using Blake2b512 = std::array<unsigned char, 64>;

/// BLAKE2b-512 of bytes that arrive piece by piece: what a prehashed signature signs.
class Blake2bHasher final {
  public:
    Blake2bHasher();
    ~Blake2bHasher();
    Blake2bHasher(Blake2bHasher&&) noexcept;
    Blake2bHasher& operator=(Blake2bHasher&&) noexcept;
    void update(std::string_view bytes);
    Blake2b512 digest();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

/// What a release signature is checked against: a prehashed ("ED") signature needs only the
/// digest (computed as the bytes arrived; when absent, from bytes()); a legacy ("Ed") one
/// needs the bytes themselves, which bytes() gives (from the staged file) only then.
struct SignedContent {
    std::optional<Blake2b512> digest;
    std::function<Result<std::string_view>()> bytes;
};

/// Decodes the base64 of a public-key file.
Result<MinisignPublicKey> decode_public_key(std::string_view base64_text);
/// Decodes the base64 of a signature file.
Result<MinisignSignature> decode_signature(std::string_view base64_text);

/// Checks data against the signature: key ids, then the signature over the data (or its
/// digest), then the global signature over the signature bytes and the trusted comment.
Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& sig,
                       std::string_view data);

/// Whether the global signature (over the signature bytes and the trusted comment) verifies
/// with key; key ids are the caller's to compare, and sodium_init its to call.
bool global_signature_verifies(const MinisignPublicKey& key, const MinisignSignature& sig);

/// The first tab-separated field of the comment that starts with name (e.g. "file:"), without
/// the name.
std::optional<std::string> comment_field(std::string_view trusted_comment, std::string_view name);

/// The first tab-separated field of the trusted comment that starts with "version:".
std::optional<std::string> signed_version(std::string_view trusted_comment);

/// The whole release check: decode key and signature, verify, and compare the signed version
/// with the announced one (required to be present when require_signed_version is set).
Status verify_release(std::string_view pubkey_base64, std::string_view signature_base64,
                      std::string_view announced_version, bool require_signed_version,
                      std::string_view data);
/// The same with the keys a release may be signed with (the current key and, while the
/// organisation moves to a new one, the next): every key must decode, and the signature's key
/// id picks the key that verifies it.
Status verify_release(std::span<const std::string> pubkeys_base64,
                      std::string_view signature_base64, std::string_view announced_version,
                      bool require_signed_version, std::string_view data);
Status verify_release(std::span<const std::string> pubkeys_base64,
                      std::string_view signature_base64, std::string_view announced_version,
                      bool require_signed_version, const SignedContent& content);

} // namespace ruvia::update
