#include "core/Url.h"

#include "core/UrlParser.h"

namespace ruvia {

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

bool Url::special() const {
    return default_port(scheme).has_value() || scheme == "file";
}

Result<Url> Url::parse(std::string_view input, const Url* base) {
    return url_detail::basic_parse(input, base);
}

std::string Url::serialize(bool exclude_fragment) const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty())
                out += ":" + password;
            out += '@';
        }
        out += *host;
        if (port)
            out += ":" + std::to_string(*port);
    } else if (!opaque_path && path.size() > 1 && path[0] == '/' && path[1] == '/') {
        out += "/.";
    }
    out += path;
    if (query)
        out += "?" + *query;
    if (!exclude_fragment && fragment)
        out += "#" + *fragment;
    return out;
}

std::string Url::search() const {
    return (query && !query->empty()) ? "?" + *query : std::string();
}

std::string Url::hash() const {
    return (fragment && !fragment->empty()) ? "#" + *fragment : std::string();
}

Origin Url::origin() const {
    if (scheme == "blob") {
        auto inner = Url::parse(path);
        if (inner && (inner->scheme == "http" || inner->scheme == "https"))
            return inner->origin();
        return Origin{};
    }
    if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
        scheme == "ftp") {
        Origin o;
        o.opaque = false;
        o.scheme = scheme;
        o.host = host.value_or("");
        o.port = port;
        return o;
    }
    return Origin{};
}

std::string Origin::serialize() const {
    if (opaque)
        return "null";
    std::string out = scheme + "://" + host;
    if (port)
        out += ":" + std::to_string(*port);
    return out;
}

} // namespace ruvia
