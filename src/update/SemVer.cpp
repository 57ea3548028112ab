#include "update/SemVer.h"

#include <vector>

namespace ruvia::update {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_ident_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) {
    for (char c : s)
        if (!is_digit(c))
            return false;
    return !s.empty();
}

std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        auto dot = s.find('.', start);
        if (dot == std::string_view::npos) {
            out.push_back(s.substr(start));
            return out;
        }
        out.push_back(s.substr(start, dot - start));
        start = dot + 1;
    }
}

Result<std::uint64_t> parse_number(std::string_view s, const char* what) {
    if (s.empty())
        return make_error(std::string("empty string, expected a semver version"));
    if (!all_digits(s))
        return make_error(std::string("unexpected character in ") + what + " version number");
    if (s.size() > 1 && s[0] == '0')
        return make_error(std::string("invalid leading zero in ") + what + " version number");
    std::uint64_t v = 0;
    for (char c : s) {
        std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        if (v > (UINT64_MAX - d) / 10)
            return make_error(std::string("value of ") + what + " version number exceeds u64");
        v = v * 10 + d;
    }
    return v;
}

Status check_identifiers(std::string_view s, bool pre) {
    const char* part = pre ? "pre-release" : "build metadata";
    for (auto id : split_dots(s)) {
        if (id.empty())
            return make_error(std::string("empty identifier segment in ") + part);
        for (char c : id)
            if (!is_ident_char(c))
                return make_error(std::string("unexpected character '") + c + "' in " + part);
        if (pre && all_digits(id) && id.size() > 1 && id[0] == '0')
            return make_error("invalid leading zero in pre-release identifier");
    }
    return {};
}

// Digits-only identifiers compared by numeric value without overflow.
int compare_numeric(std::string_view a, std::string_view b) {
    auto strip = [](std::string_view s) {
        std::size_t i = 0;
        while (i + 1 < s.size() && s[i] == '0')
            ++i;
        return s.substr(i);
    };
    auto x = strip(a), y = strip(b);
    if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
    int c = x.compare(y);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare_bytes(std::string_view a, std::string_view b) {
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare_pre(std::string_view a, std::string_view b) {
    if (a.empty() || b.empty()) {
        if (a.empty() && b.empty())
            return 0;
        return a.empty() ? 1 : -1; // a release is above its pre-releases
    }
    auto xs = split_dots(a), ys = split_dots(b);
    for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
        bool xn = all_digits(xs[i]), yn = all_digits(ys[i]);
        int c = 0;
        if (xn && yn)
            c = compare_numeric(xs[i], ys[i]);
        else if (xn != yn)
            c = xn ? -1 : 1;
        else
            c = compare_bytes(xs[i], ys[i]);
        if (c != 0)
            return c;
    }
    if (xs.size() == ys.size())
        return 0;
    return xs.size() < ys.size() ? -1 : 1;
}

int compare_build(std::string_view a, std::string_view b) {
    if (a.empty() || b.empty()) {
        if (a.empty() && b.empty())
            return 0;
        return a.empty() ? -1 : 1; // no build metadata is lowest
    }
    auto xs = split_dots(a), ys = split_dots(b);
    for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
        bool xn = all_digits(xs[i]), yn = all_digits(ys[i]);
        int c = 0;
        if (xn && yn) {
            c = compare_numeric(xs[i], ys[i]);
            if (c == 0 && xs[i].size() != ys[i].size())
                c = xs[i].size() < ys[i].size() ? -1 : 1;
        } else if (xn != yn) {
            c = xn ? -1 : 1;
        } else {
            c = compare_bytes(xs[i], ys[i]);
        }
        if (c != 0)
            return c;
    }
    if (xs.size() == ys.size())
        return 0;
    return xs.size() < ys.size() ? -1 : 1;
}

std::strong_ordering to_ordering(int c) {
    return c < 0 ? std::strong_ordering::less
                 : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

} // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
    if (text.empty())
        return make_error("empty string, expected a semver version");
    std::string_view core = text, pre, build;
    bool has_pre = false, has_build = false;
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        build = core.substr(plus + 1);
        core = core.substr(0, plus);
        has_build = true;
    }
    if (auto dash = core.find('-'); dash != std::string_view::npos) {
        pre = core.substr(dash + 1);
        core = core.substr(0, dash);
        has_pre = true;
    }
    auto parts = split_dots(core);
    if (parts.size() != 3) {
        return make_error(parts.size() < 3 ? "unexpected end of input while parsing version number"
                                           : "unexpected character '.' after patch version number");
    }
    SemVer v;
    static const char* names[] = {"major", "minor", "patch"};
    std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        auto n = parse_number(parts[static_cast<std::size_t>(i)], names[i]);
        if (!n)
            return n.error();
        *fields[i] = *n;
    }
    if (has_pre) {
        if (pre.empty())
            return make_error("empty identifier segment in pre-release");
        if (auto s = check_identifiers(pre, true); !s)
            return s.error();
        v.pre = std::string(pre);
    }
    if (has_build) {
        if (build.empty())
            return make_error("empty identifier segment in build metadata");
        if (auto s = check_identifiers(build, false); !s)
            return s.error();
        v.build = std::string(build);
    }
    return v;
}

std::string SemVer::to_string() const {
    std::string s =
        std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty())
        s += "-" + pre;
    if (!build.empty())
        s += "+" + build;
    return s;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
    if (auto c = a.major <=> b.major; c != 0)
        return c;
    if (auto c = a.minor <=> b.minor; c != 0)
        return c;
    if (auto c = a.patch <=> b.patch; c != 0)
        return c;
    if (int c = compare_pre(a.pre, b.pre); c != 0)
        return to_ordering(c);
    return to_ordering(compare_build(a.build, b.build));
}

std::string_view strip_leading_v(std::string_view text) {
    while (!text.empty() && text.front() == 'v')
        text.remove_prefix(1);
    return text;
}

} // namespace ruvia::update
