#pragma once
// What the manifest request and the installer download share: the check of the configured
// extra headers, the request's headers and bounds, and reading the response's head.

#include "core/Result.h"
#include "platform/Platform.h"
#include "update/Updater.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace ruvia::update {

/// A 2xx status.
bool success_status(int status);

/// The configured extra headers: token names, values without control characters but tab.
Status check_headers(const Headers& headers);

/// A GET of url with the extra headers, an Accept (unless one is configured), the User-Agent,
/// the limits and the certificate choices; the body goes to the chunk callback only.
platform::HttpRequest update_request(const std::string& url, const Headers& extra,
                                     const char* accept, const TransferLimits& limits,
                                     bool accept_invalid_certs, bool accept_invalid_hostnames);

} // namespace ruvia::update
