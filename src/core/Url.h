#pragma once
// URL parsing after the WHATWG URL Standard (https://url.spec.whatwg.org/): the basic URL
// parser, host parsing (IPv4, IPv6, domain to ASCII with UTS 46 processing from ICU),
// the percent-encode sets, serialisation and origins. Plain C++ over ICU; no Qt.

#include "core/Result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ruvia {

struct Url;

/// A URL's origin: a tuple (scheme, host, port) or opaque. Opaque origins equal nothing.
struct Origin {
    bool opaque = true;
    std::string scheme;
    std::string host;                  ///< serialised host
    std::optional<std::uint16_t> port; ///< null when it is the scheme's default
    /// "https://host[:port]" or "null".
    std::string serialize() const;
    friend bool operator==(const Origin& a, const Origin& b) {
        return !a.opaque && !b.opaque && a.scheme == b.scheme && a.host == b.host &&
               a.port == b.port;
    }
};

struct Url {
    std::string scheme;   ///< lower case, without ":"
    std::string username; ///< percent-encoded
    std::string password;
    std::optional<std::string> host;   ///< serialised host (IPv6 in brackets); null if none
    std::optional<std::uint16_t> port; ///< null when absent or the scheme's default
    std::string path;                  ///< serialised path ("/a/b", or the opaque path)
    bool opaque_path = false;
    std::optional<std::string> query;    ///< without "?"
    std::optional<std::string> fragment; ///< without "#"

    /// Parses input, against base when given. The error text names the failure
    /// (for example "invalid URL: relative URL without a base").
    static Result<Url> parse(std::string_view input, const Url* base = nullptr);

    /// The href: the URL serializer's output.
    std::string serialize(bool exclude_fragment = false) const;
    Origin origin() const;
    bool special() const;
    /// The pieces the way JavaScript's URL object shows them.
    std::string protocol() const { return scheme + ":"; }
    std::string hostname() const { return host.value_or(""); }
    std::string port_text() const { return port ? std::to_string(*port) : std::string(); }
    std::string search() const;
    std::string hash() const;
};

/// The default port of a special scheme (80, 443, 21; null for file and others).
std::optional<std::uint16_t> default_port(std::string_view scheme);

} // namespace ruvia
