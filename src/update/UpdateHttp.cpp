/*
 * Builds the requests for the manifest and the installer and interprets parts of what comes back.
 * Callers run check_headers on the configured headers first, then update_request, which copies
 * those headers without checking them again. The limits it takes come from the build configuration
 * through the two *_transfer_limits functions, one set for each kind of transfer.
 */
#include "update/UpdateHttp.h"

#include "platform/HttpText.h"

#include <algorithm>
#include <cstdint>
#include <ruvia/BuildConfig.h>

namespace ruvia::update {
namespace {

bool has_header(const Headers& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return platform::http_name_is(h.first, name); });
}

// The cast to unsigned matters: with a signed char, bytes from 0x80 up would be negative and count
// as control characters. Refusing CR and LF keeps a value from starting a header line of its own.
bool plain_value(std::string_view value) {
    for (char ch : value) {
        auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return false;
    }
    return true;
}

} // namespace

bool success_status(int status) {
    return status >= 200 && status <= 299;
}

Status check_headers(const Headers& headers) {
    for (const auto& [name, value] : headers) {
        // The error texts leave out the name and the value, so a configured secret does not end up
        // in a message.
        if (!platform::http_token(name))
            return make_error("invalid HTTP header name");
        if (!plain_value(value))
            return make_error("failed to parse header value");
    }
    return {};
}

platform::HttpRequest update_request(const std::string& url, const Headers& extra,
                                     const char* accept, const TransferLimits& limits,
                                     bool accept_invalid_certs, bool accept_invalid_hostnames) {
    platform::HttpRequest request;
    request.url = url;
    request.headers = extra;
    // Runs after the extra headers are copied, so a configured Accept wins over the caller's
    // default.
    if (!has_header(request.headers, "Accept"))
        request.headers.emplace_back("Accept", accept);
    request.headers.emplace_back("User-Agent", user_agent());
    request.accept_invalid_certs = accept_invalid_certs;
    request.accept_invalid_hostnames = accept_invalid_hostnames;
    request.max_body_bytes = limits.max_bytes;
    request.stall_timeout = limits.stall;
    request.total_timeout = limits.total;
    request.min_window_bytes = limits.min_window_bytes;
    request.rate_window = limits.rate_window;
    request.collect_body = false;
    return request;
}

std::string user_agent() {
    return "ruvia-desktop/" + std::string(build::version);
}

std::optional<std::uint64_t> parse_content_length(std::string_view v) {
    // Blanks, control characters and non-ASCII bytes anywhere reject the value; nothing is
    // trimmed.
    for (char c : v)
        if (c < 0x21 || c > 0x7E)
            return std::nullopt;
    // One leading plus is tolerated: "+5" reads as 5, while "+" and "++5" give nullopt.
    if (!v.empty() && v.front() == '+')
        v.remove_prefix(1);
    if (v.empty())
        return std::nullopt;
    std::uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so n cannot wrap. With n at 1844674407370955161 a next digit
        // of 5 gives exactly UINT64_MAX, and a 6 is refused.
        if (n > (UINT64_MAX - d) / 10)
            return std::nullopt;
        n = n * 10 + d;
    }
    return n;
}

// The byte limit is 0 here; the manifest's size is bounded by the check that collects its body.
TransferLimits manifest_transfer_limits() {
    return {0, std::chrono::seconds(build::update_stall_seconds),
            std::chrono::seconds(build::update_manifest_seconds)};
}

// The total time is passed as zero, and a minimum number of bytes per window is set instead. The
// KiB figure is widened to 64 bits before it is multiplied.
TransferLimits installer_transfer_limits() {
    return {build::update_installer_max_bytes, std::chrono::seconds(build::update_stall_seconds),
            std::chrono::milliseconds(0), std::uint64_t{build::update_installer_min_kib} * 1024,
            std::chrono::seconds(build::update_installer_window_seconds)};
}

std::chrono::milliseconds relaunch_answer_time() {
    return std::chrono::seconds(build::update_relaunch_seconds);
}

} // namespace ruvia::update
