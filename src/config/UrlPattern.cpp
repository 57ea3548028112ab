#include "config/UrlPattern.h"

#include <algorithm>
#include <charconv>

namespace ruvia::config {

namespace {

bool is_lower_alpha(char c) {
    return c >= 'a' && c <= 'z';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

char to_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), to_lower);
    return out;
}

bool valid_scheme(std::string_view scheme) {
    if (scheme.empty() || !is_lower_alpha(scheme.front())) {
        return false;
    }
    return std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return is_lower_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
    });
}

bool valid_hostname(std::string_view host) {
    if (host.empty() || host.front() == '.' || host.back() == '.' ||
        host.find("..") != std::string_view::npos) {
        return false;
    }
    return std::all_of(host.begin(), host.end(), [](char c) {
        return is_lower_alpha(c) || is_digit(c) || c == '-' || c == '.';
    });
}

// Characters that make a pathname a pattern rather than a literal.
constexpr std::string_view pattern_syntax = "*:(){}?#+\\";

} // namespace

Result<UrlPattern> UrlPattern::parse(std::string_view pattern) {
    const auto fail = [&](std::string_view why) {
        return make_error("invalid URL pattern \"" + std::string(pattern) +
                          "\": " + std::string(why));
    };
    UrlPattern p;
    p.text_ = std::string(pattern);

    const std::size_t sep = pattern.find("://");
    if (sep == std::string_view::npos) {
        return fail("no scheme");
    }
    p.protocol_ = lowered(pattern.substr(0, sep));
    if (!valid_scheme(p.protocol_)) {
        return fail("bad scheme");
    }
    std::string_view rest = pattern.substr(sep + 3);
    const std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    const std::string_view path =
        slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);

    if (authority.find('@') != std::string_view::npos) {
        return fail("credentials are not supported");
    }
    const std::size_t colon = authority.find(':');
    std::string_view host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
        const std::string_view port = authority.substr(colon + 1);
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (port.empty() || ec != std::errc() || end != port.data() + port.size() ||
            value > 65535) {
            return fail("bad port");
        }
        const auto standard = default_port(p.protocol_);
        if (!standard || *standard != value) {
            p.port_ = std::to_string(value);
        }
    }
    if (host.starts_with("*.")) {
        p.subdomains_ = true;
        host.remove_prefix(2);
    }
    p.hostname_ = lowered(host);
    if (!valid_hostname(p.hostname_)) {
        return fail("bad host name");
    }

    if (path == "/*") {
        p.pathname_.reset();
    } else if (path.find_first_of(pattern_syntax) == std::string_view::npos) {
        p.pathname_ = std::string(path);
    } else {
        return fail("only \"/*\" or a literal path is supported");
    }
    return p;
}

bool UrlPattern::matches(const Url& url) const {
    if (url.scheme != protocol_ || !url.host) {
        return false;
    }
    const std::string& host = *url.host;
    if (subdomains_) {
        // One or more labels before the name: a non-empty prefix ending in a dot.
        if (host.size() < hostname_.size() + 2 || !host.ends_with(hostname_) ||
            host[host.size() - hostname_.size() - 1] != '.') {
            return false;
        }
    } else if (host != hostname_) {
        return false;
    }
    if (url.port_text() != port_) {
        return false;
    }
    return !pathname_ || url.path == *pathname_;
}

bool UrlPattern::matches(std::string_view url) const {
    const auto parsed = Url::parse(url);
    return parsed.ok() && matches(parsed.value());
}

} // namespace ruvia::config
