/*
 * Converts between the public Url, whose path is one string, and the parser's UrlRecord, which
 * keeps a list of segments unless the path is opaque.
 */
#include "core/UrlRecord.h"

#include <string_view>
#include <utility>

namespace ruvia::url_detail {

UrlRecord to_record(const Url& url) {
    UrlRecord r;
    r.scheme = url.scheme;
    r.username = url.username;
    r.password = url.password;
    r.host = url.host;
    r.port = url.port;
    r.opaque = url.opaque_path;
    if (url.opaque_path) {
        r.opaque_path = url.path;
    } else if (!url.path.empty()) {
        // Skips the leading slash, which a non-opaque path is expected to have. "/a/" gives "a"
        // and an empty segment, "/" gives one empty segment, and an empty path gives none.
        std::string_view rest = std::string_view(url.path).substr(1);
        for (;;) {
            const auto slash = rest.find('/');
            if (slash == std::string_view::npos) {
                r.path.emplace_back(rest);
                break;
            }
            r.path.emplace_back(rest.substr(0, slash));
            rest.remove_prefix(slash + 1);
        }
    }
    r.query = url.query;
    r.fragment = url.fragment;
    return r;
}

Url from_record(UrlRecord r) {
    Url u;
    u.scheme = std::move(r.scheme);
    u.username = std::move(r.username);
    u.password = std::move(r.password);
    u.host = std::move(r.host);
    u.port = r.port;
    u.opaque_path = r.opaque;
    if (r.opaque) {
        u.path = std::move(r.opaque_path);
    } else {
        // Each segment gets a slash before it, so the empty last segment restores the trailing
        // slash.
        for (const auto& segment : r.path) {
            u.path += '/';
            u.path += segment;
        }
    }
    u.query = std::move(r.query);
    u.fragment = std::move(r.fragment);
    return u;
}

} // namespace ruvia::url_detail
