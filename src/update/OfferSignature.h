#pragma once
// What an offer's signature says of its installer before it is downloaded: the trusted
// comment's file name must be the installer's in the offer's URL, and, when the build sets a
// largest age, its timestamp must be recent. The comment is believed only when its global
// signature verifies with a release key; one that does not is refused by the installer's
// verification after the download, as before.

#include "core/Result.h"

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ruvia::update {

/// The trusted comment of signature_base64 when its global signature verifies with the key of
/// pubkeys_base64 whose id it names; none otherwise.
std::optional<std::string> authentic_trusted_comment(std::span<const std::string> pubkeys_base64,
                                                     std::string_view signature_base64);

/// The last segment of the URL's path, percent-decoded ("" when it has none).
std::string installer_file_name(std::string_view installer_url);

/// The comment's "file:" is the installer's file name in the URL.
Status check_signed_file_name(std::string_view trusted_comment, std::string_view installer_url);

/// The comment's "timestamp:" (seconds since 1970) is at most max_age before now.
Status check_signed_age(std::string_view trusted_comment, std::chrono::seconds max_age,
                        std::chrono::system_clock::time_point now);

} // namespace ruvia::update
