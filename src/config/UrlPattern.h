#pragma once

#include "core/Result.h"
#include "core/Url.h"

#include <optional>
#include <string>
#include <string_view>

namespace ruvia::config {

/// An address pattern of the permission set, matched after the URL Pattern standard
/// (https://urlpattern.spec.whatwg.org/) for the forms the program uses:
/// "<scheme>://<host>[:<port>]<path>", where the host is a name or "*." before a name (one or
/// more labels before it, never the bare name), and the path is "/*" (every path) or a literal.
/// As in a constructor string, the omitted username, password, search and hash match anything,
/// and an omitted port matches only the scheme's default port.
class UrlPattern final {
  public:
    /// Fails on any text outside the forms above, naming what is wrong.
    static Result<UrlPattern> parse(std::string_view pattern);

    bool matches(const Url& url) const;
    /// Parses url first; an address that does not parse matches nothing.
    bool matches(std::string_view url) const;

    /// The pattern text as given.
    const std::string& text() const { return text_; }

  private:
    UrlPattern() = default;

    std::string text_;
    std::string protocol_;
    std::string hostname_; ///< without the "*." when subdomains_ is set
    bool subdomains_ = false;
    std::string port_;                    ///< empty: the scheme's default port
    std::optional<std::string> pathname_; ///< none: every path
};

} // namespace ruvia::config
