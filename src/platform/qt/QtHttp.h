#pragma once
// The update requests' HTTP client over Qt Network's QSslSocket (make_http() in
// Facilities.h), and a variant that trusts one more certificate authority besides the
// system's: a seam for tests with their own loopback TLS server.

#include "platform/Platform.h"

#include <memory>
#include <string>

namespace ruvia::platform {

/// Like make_http(), also trusting the PEM certificates in ca_pem.
std::unique_ptr<Http> make_http_with_ca(const std::string& ca_pem);

} // namespace ruvia::platform
