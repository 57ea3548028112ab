#include "update/Minisign.h"

#include "update/Base64.h"
#include "update/SemVer.h"

#include <algorithm>
#include <cstring>
#include <sodium.h>
#include <vector>

namespace ruvia::update {
namespace {

constexpr const char* kInvalidEncoding = "Invalid encoding in minisign data";
constexpr const char* kUnsupported =
    "This signature algorithm is not supported by this implementation";
constexpr const char* kDifferentKey =
    "The signature was created with a different key than the one provided";
constexpr const char* kVerificationFailed = "The signature verification failed";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    while (i < s.size()) {
        unsigned char c = p[i];
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else
            return false;
        if (i + n >= s.size())
            return false;
        for (std::size_t k = 1; k <= n; ++k) {
            unsigned char d = p[i + k];
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

Error not_utf8(std::string_view base64_text) {
    return make_error("The signature " + std::string(base64_text) +
                      " could not be decoded, please check if it is a valid base64 string. "
                      "Use the contents of the release's .sig file, as a string.");
}

// The file's text: base64, then UTF-8.
Result<std::string> decode_file_text(std::string_view base64_text) {
    auto bytes = base64_decode(base64_text);
    if (!bytes)
        return bytes.error();
    if (!valid_utf8(*bytes))
        return not_utf8(base64_text);
    return std::move(bytes).value();
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

} // namespace

Result<MinisignPublicKey> decode_public_key(std::string_view base64_text) {
    auto text = decode_file_text(base64_text);
    if (!text)
        return text.error();
    auto lines = lines_of(*text);
    if (lines.size() < 2)
        return make_error(kInvalidEncoding);
    auto raw = base64_decode(lines[1]);
    if (!raw)
        return raw.error();
    if (raw->size() != 42)
        return make_error(kInvalidEncoding);
    if ((*raw)[0] != 'E' || ((*raw)[1] != 'd' && (*raw)[1] != 'D'))
        return make_error(kUnsupported);
    MinisignPublicKey key;
    std::memcpy(key.key_id.data(), raw->data() + 2, 8);
    std::memcpy(key.key.data(), raw->data() + 10, 32);
    return key;
}

Result<MinisignSignature> decode_signature(std::string_view base64_text) {
    auto text = decode_file_text(base64_text);
    if (!text)
        return text.error();
    auto lines = lines_of(*text);
    if (lines.size() < 4)
        return make_error(kInvalidEncoding);
    auto raw = base64_decode(lines[1]);
    if (!raw)
        return raw.error();
    if (raw->size() != 74)
        return make_error(kInvalidEncoding);
    MinisignSignature sig;
    if ((*raw)[0] == 'E' && (*raw)[1] == 'd')
        sig.prehashed = false;
    else if ((*raw)[0] == 'E' && (*raw)[1] == 'D')
        sig.prehashed = true;
    else
        return make_error(kUnsupported);
    std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
    std::memcpy(sig.signature.data(), raw->data() + 10, 64);
    if (lines[2].substr(0, kTrustedPrefix.size()) != kTrustedPrefix)
        return make_error(kInvalidEncoding);
    sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    auto global = base64_decode(lines[3]);
    if (!global)
        return global.error();
    if (global->size() != 64)
        return make_error(kInvalidEncoding);
    std::memcpy(sig.global_signature.data(), global->data(), 64);
    return sig;
}

struct Blake2bHasher::State {
    crypto_generichash_state state;
};

Blake2bHasher::Blake2bHasher() : state_(std::make_unique<State>()) {
    // It picks the fastest code; hashing works without it.
    [[maybe_unused]] const int ready = sodium_init();
    crypto_generichash_init(&state_->state, nullptr, 0, crypto_generichash_BYTES_MAX);
}
Blake2bHasher::~Blake2bHasher() = default;
Blake2bHasher::Blake2bHasher(Blake2bHasher&&) noexcept = default;
Blake2bHasher& Blake2bHasher::operator=(Blake2bHasher&&) noexcept = default;

void Blake2bHasher::update(std::string_view bytes) {
    // Hashing in slices keeps the cache warm on very large inputs.
    constexpr std::size_t slice = 1 << 20;
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t off = 0; off < bytes.size(); off += slice)
        crypto_generichash_update(&state_->state, at + off, std::min(slice, bytes.size() - off));
}

Blake2b512 Blake2bHasher::digest() {
    Blake2b512 out{};
    crypto_generichash_final(&state_->state, out.data(), out.size());
    return out;
}

namespace {

Status verify_against(const MinisignPublicKey& key, const MinisignSignature& sig,
                      const SignedContent& content) {
    if (key.key_id != sig.key_id)
        return make_error(kDifferentKey);
    if (sodium_init() < 0)
        return make_error(kVerificationFailed);
    int rc = 0;
    if (sig.prehashed && content.digest) {
        rc = crypto_sign_verify_detached(sig.signature.data(), content.digest->data(),
                                         content.digest->size(), key.key.data());
    } else {
        if (!content.bytes)
            return make_error(kVerificationFailed);
        auto data = content.bytes();
        if (!data)
            return data.error();
        if (sig.prehashed) {
            Blake2bHasher hasher;
            hasher.update(*data);
            const Blake2b512 digest = hasher.digest();
            rc = crypto_sign_verify_detached(sig.signature.data(), digest.data(), digest.size(),
                                             key.key.data());
        } else {
            rc = crypto_sign_verify_detached(sig.signature.data(),
                                             reinterpret_cast<const unsigned char*>(data->data()),
                                             data->size(), key.key.data());
        }
    }
    if (rc != 0)
        return make_error(kVerificationFailed);

    if (!global_signature_verifies(key, sig))
        return make_error(kVerificationFailed);
    return {};
}

SignedContent content_of(std::string_view data) {
    SignedContent content;
    content.bytes = [data]() -> Result<std::string_view> { return data; };
    return content;
}

} // namespace

Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& sig,
                       std::string_view data) {
    return verify_against(key, sig, content_of(data));
}

bool global_signature_verifies(const MinisignPublicKey& key, const MinisignSignature& sig) {
    std::string global(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
    global += sig.trusted_comment;
    return crypto_sign_verify_detached(sig.global_signature.data(),
                                       reinterpret_cast<const unsigned char*>(global.data()),
                                       global.size(), key.key.data()) == 0;
}

std::optional<std::string> comment_field(std::string_view trusted_comment, std::string_view name) {
    std::size_t start = 0;
    for (;;) {
        const auto tab = trusted_comment.find('\t', start);
        const auto part =
            trusted_comment.substr(start, tab == std::string_view::npos ? tab : tab - start);
        if (part.substr(0, name.size()) == name)
            return std::string(part.substr(name.size()));
        if (tab == std::string_view::npos)
            return std::nullopt;
        start = tab + 1;
    }
}

std::optional<std::string> signed_version(std::string_view trusted_comment) {
    return comment_field(trusted_comment, "version:");
}

Status verify_release(std::string_view pubkey_base64, std::string_view signature_base64,
                      std::string_view announced_version, bool require_signed_version,
                      std::string_view data) {
    const std::string key(pubkey_base64);
    return verify_release(std::span<const std::string>(&key, 1), signature_base64,
                          announced_version, require_signed_version, data);
}

Status verify_release(std::span<const std::string> pubkeys_base64,
                      std::string_view signature_base64, std::string_view announced_version,
                      bool require_signed_version, std::string_view data) {
    return verify_release(pubkeys_base64, signature_base64, announced_version,
                          require_signed_version, content_of(data));
}

Status verify_release(std::span<const std::string> pubkeys_base64,
                      std::string_view signature_base64, std::string_view announced_version,
                      bool require_signed_version, const SignedContent& content) {
    std::vector<MinisignPublicKey> keys;
    for (const auto& text : pubkeys_base64) {
        auto key = decode_public_key(text);
        if (!key)
            return key.error();
        keys.push_back(*key);
    }
    if (keys.empty())
        return make_error(kInvalidEncoding);
    auto sig = decode_signature(signature_base64);
    if (!sig)
        return sig.error();
    const auto signer = std::find_if(keys.begin(), keys.end(),
                                     [&](const auto& k) { return k.key_id == sig->key_id; });
    if (auto s = verify_against(signer == keys.end() ? keys.front() : *signer, *sig, content); !s)
        return s;

    auto signed_for = signed_version(sig->trusted_comment);
    if (!signed_for) {
        if (require_signed_version)
            return make_error(
                "The update signature does not specify the version it was signed for, which "
                "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
                "`requireSignedVersion`.");
        return {};
    }
    bool matches = *signed_for == announced_version;
    if (!matches) {
        auto a = SemVer::parse(strip_leading_v(*signed_for));
        auto b = SemVer::parse(strip_leading_v(announced_version));
        matches = a && b && *a == *b;
    }
    if (!matches)
        return make_error("The update was signed for version " + *signed_for +
                          " but the update endpoint announced version " +
                          std::string(announced_version) +
                          ". The endpoint response may have been tampered with to force "
                          "installing a different release.");
    return {};
}

} // namespace ruvia::update
