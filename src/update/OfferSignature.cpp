/*
 * Reads what an offer's signature claims about the installer, so that a wrong or outdated offer
 * can be refused early. authentic_trusted_comment yields the comment's text once its global
 * signature verifies; the two checks then take that text as given and verify no signature
 * themselves, so they must be handed a comment obtained this way. No state is kept between calls.
 */
#include "update/OfferSignature.h"

#include "core/Url.h"
#include "core/UrlPercentEncoding.h"
#include "update/Minisign.h"

#include <algorithm>
#include <charconv>
#include <sodium.h>
#include <vector>

namespace ruvia::update {

std::optional<std::string> authentic_trusted_comment(std::span<const std::string> pubkeys_base64,
                                                     std::string_view signature_base64) {
    auto sig = decode_signature(signature_base64);
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure. global_signature_verifies leaves this call to its caller.
    if (!sig || sodium_init() < 0)
        return std::nullopt;
    for (const auto& text : pubkeys_base64) {
        auto key = decode_public_key(text);
        // The id only selects a key; the signature check below decides. A key that does not decode
        // is passed over here, while verify_release requires every key to decode.
        if (!key || key->key_id != sig->key_id)
            continue;
        if (global_signature_verifies(*key, *sig))
            return sig->trusted_comment;
    }
    return std::nullopt;
}

std::string installer_file_name(std::string_view installer_url) {
    auto url = Url::parse(installer_url);
    if (!url || url->opaque_path)
        return {};
    const auto slash = url->path.rfind('/');
    // Splitting comes before decoding, so an encoded slash (%2F) does not cut the name. The path
    // /dl/My%20App.AppImage gives "My App.AppImage"; a path that ends in a slash gives "".
    return url_detail::percent_decode(
        std::string_view(url->path).substr(slash == std::string::npos ? 0 : slash + 1));
}

Status check_signed_file_name(std::string_view trusted_comment, std::string_view installer_url) {
    const std::string wanted = installer_file_name(installer_url);
    auto signed_file = comment_field(trusted_comment, "file:");
    if (!signed_file)
        return make_error("the signature does not name the installer's file (no file: field in "
                          "its trusted comment); refused: " +
                          wanted);
    // Two empty names would compare equal, so an empty wanted name is refused on its own.
    if (*signed_file != wanted || wanted.empty())
        return make_error("the signature was made for the file " + *signed_file +
                          ", not for the offered installer " + wanted);
    return {};
}

Status check_signed_age(std::string_view trusted_comment, std::chrono::seconds max_age,
                        std::chrono::system_clock::time_point now) {
    auto stamp = comment_field(trusted_comment, "timestamp:");
    long long seconds = 0;
    // Parsing must stop exactly here: "1700000000x" leaves a character over and is refused.
    const char* end = stamp ? stamp->data() + stamp->size() : nullptr;
    // Beyond the year 9999 is no time at all (and would overflow the clock).
    if (!stamp || stamp->empty() || std::from_chars(stamp->data(), end, seconds).ptr != end ||
        seconds < 0 || seconds > 253402300799LL)
        return make_error("the signature does not say when it was signed (no timestamp: field), "
                          "and this build refuses offers older than " +
                          std::to_string(max_age.count() / 86400) + " days");
    const auto signed_at = std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
    // An age of exactly max_age still passes.
    if (now - signed_at > max_age) {
        // Whole days, rounded down: 100 hours are reported as 4 days.
        const auto days =
            std::chrono::duration_cast<std::chrono::hours>(now - signed_at).count() / 24;
        return make_error("the offer was signed " + std::to_string(days) +
                          " days ago; this build refuses offers older than " +
                          std::to_string(max_age.count() / 86400) +
                          " days (a frozen or stale mirror?)");
    }
    return {};
}

} // namespace ruvia::update
