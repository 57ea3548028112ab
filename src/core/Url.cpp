#include "core/Url.h"

#include "core/Utf8.h"

#include <array>
#include <cstddef>
#include <unicode/uidna.h>
#include <unicode/utypes.h>
#include <vector>

namespace ruvia {
namespace {

constexpr char32_t eof = 0xFFFFFFFF;

// ---- code points ----------------------------------------------------------------------------

/// Decodes UTF-8; an ill-formed sequence (and an encoded surrogate) becomes U+FFFD, the way a
/// JavaScript string would present the same bytes after USVString conversion.
std::u32string decode_utf8(std::string_view in) {
    return utf8::decode(in, utf8::Surrogates::Replace);
}

bool is_alpha(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char32_t c) {
    return c >= '0' && c <= '9';
}
bool is_hex(char32_t c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hex_value(char32_t c) {
    if (is_digit(c))
        return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    return static_cast<int>(c - 'A' + 10);
}
char32_t to_lower(char32_t c) {
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

// ---- percent-encode sets ----------------------------------------------------------------------

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_set(EncodeSet set, char32_t c) {
    if (c < 0x20 || c > 0x7E)
        return true;
    switch (set) {
    case EncodeSet::C0Control:
        return false;
    case EncodeSet::Fragment:
        return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
        return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
        return in_set(EncodeSet::Query, c) || c == '\'';
    case EncodeSet::Path:
        return in_set(EncodeSet::Query, c) || c == '?' || c == '^' || c == '`' || c == '{' ||
               c == '}';
    case EncodeSet::Userinfo:
        return in_set(EncodeSet::Path, c) || c == '/' || c == ':' || c == ';' || c == '=' ||
               c == '@' || (c >= '[' && c <= ']') || c == '|';
    }
    return true;
}

void percent_encode(std::string& out, char32_t c, EncodeSet set) {
    static constexpr char digits[] = "0123456789ABCDEF";
    if (!in_set(set, c)) {
        out.push_back(static_cast<char>(c));
        return;
    }
    std::string bytes;
    utf8::append(bytes, c);
    for (unsigned char b : bytes) {
        out.push_back('%');
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
}

std::string percent_decode(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '%' && i + 2 < in.size() && is_hex(static_cast<unsigned char>(in[i + 1])) &&
            is_hex(static_cast<unsigned char>(in[i + 2]))) {
            out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(in[i + 1])) * 16 +
                                            hex_value(static_cast<unsigned char>(in[i + 2]))));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// ---- hosts ------------------------------------------------------------------------------------

bool forbidden_host(char32_t c) {
    switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
        return true;
    default:
        return false;
    }
}

bool forbidden_domain(char32_t c) {
    return forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

Result<std::string> fail(std::string_view what) {
    return make_error("invalid URL: " + std::string(what));
}

Result<std::string> parse_ipv6(std::u32string_view in) {
    std::array<std::uint16_t, 8> address{};
    int piece = 0;
    int compress = -1;
    std::size_t p = 0;
    auto at = [&](std::size_t i) { return i < in.size() ? in[i] : eof; };
    const auto bad = [] { return fail("invalid IPv6 address"); };

    if (at(p) == ':') {
        if (at(p + 1) != ':')
            return bad();
        p += 2;
        ++piece;
        compress = piece;
    }
    while (at(p) != eof) {
        if (piece == 8)
            return bad();
        if (at(p) == ':') {
            if (compress != -1)
                return bad();
            ++p;
            ++piece;
            compress = piece;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        while (length < 4 && is_hex(at(p))) {
            value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0)
                return bad();
            p -= static_cast<std::size_t>(length);
            if (piece > 6)
                return bad();
            int numbers_seen = 0;
            while (at(p) != eof) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4)
                        ++p;
                    else
                        return bad();
                }
                if (!is_digit(at(p)))
                    return bad();
                while (is_digit(at(p))) {
                    const int number = static_cast<int>(at(p) - '0');
                    if (ipv4_piece == -1)
                        ipv4_piece = number;
                    else if (ipv4_piece == 0)
                        return bad();
                    else
                        ipv4_piece = ipv4_piece * 10 + number;
                    if (ipv4_piece > 255)
                        return bad();
                    ++p;
                }
                address[static_cast<std::size_t>(piece)] = static_cast<std::uint16_t>(
                    address[static_cast<std::size_t>(piece)] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece;
            }
            if (numbers_seen != 4)
                return bad();
            break;
        }
        if (at(p) == ':') {
            ++p;
            if (at(p) == eof)
                return bad();
        } else if (at(p) != eof) {
            return bad();
        }
        address[static_cast<std::size_t>(piece)] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress != -1) {
        int swaps = piece - compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[static_cast<std::size_t>(piece)],
                      address[static_cast<std::size_t>(compress + swaps - 1)]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return bad();
    }

    // Serialise, compressing the first longest run of two or more zero pieces.
    int best_start = -1;
    int best_len = 1;
    for (int i = 0; i < 8;) {
        if (address[static_cast<std::size_t>(i)] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && address[static_cast<std::size_t>(j)] == 0)
            ++j;
        if (j - i > best_len) {
            best_start = i;
            best_len = j - i;
        }
        i = j;
    }
    std::string out = "[";
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        const auto v = address[static_cast<std::size_t>(i)];
        if (ignore0 && v == 0)
            continue;
        ignore0 = false;
        if (best_start == i) {
            out += (i == 0) ? "::" : ":";
            ignore0 = true;
            continue;
        }
        static constexpr char digits[] = "0123456789abcdef";
        std::string hex;
        std::uint16_t x = v;
        do {
            hex.insert(hex.begin(), digits[x & 0xF]);
            x = static_cast<std::uint16_t>(x >> 4);
        } while (x != 0);
        out += hex;
        if (i != 7)
            out += ':';
    }
    out += ']';
    return out;
}

std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const auto dot = s.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, dot - start));
        start = dot + 1;
    }
}

/// The IPv4 number parser; values saturate above 2^32 (every such value fails the caller).
std::optional<std::uint64_t> parse_ipv4_number(std::string_view in) {
    if (in.empty())
        return std::nullopt;
    unsigned radix = 10;
    if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
        in.remove_prefix(2);
        radix = 16;
    } else if (in.size() >= 2 && in[0] == '0') {
        in.remove_prefix(1);
        radix = 8;
    }
    if (in.empty())
        return 0;
    std::uint64_t value = 0;
    for (char ch : in) {
        const auto c = static_cast<unsigned char>(ch);
        unsigned d = 0;
        if (radix == 16 && is_hex(c))
            d = static_cast<unsigned>(hex_value(c));
        else if (radix == 10 && is_digit(c))
            d = c - '0';
        else if (radix == 8 && c >= '0' && c <= '7')
            d = c - '0';
        else
            return std::nullopt;
        value = value * radix + d;
        if (value > (std::uint64_t{1} << 33))
            value = std::uint64_t{1} << 33;
    }
    return value;
}

bool ends_in_number(std::string_view s) {
    auto parts = split_dots(s);
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    const auto last = parts.back();
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos)
        return true;
    return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view s) {
    auto parts = split_dots(s);
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return fail("invalid IPv4 address");
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        const auto n = parse_ipv4_number(part);
        if (!n)
            return fail("invalid IPv4 address");
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255)
            return fail("invalid IPv4 address");
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit)
        return fail("invalid IPv4 address");
    std::uint64_t ipv4 = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        ipv4 += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int i = 3; i >= 0; --i) {
        out += std::to_string((ipv4 >> (8 * i)) & 0xFF);
        if (i != 0)
            out += '.';
    }
    return out;
}

Result<std::string> domain_to_ascii(const std::string& domain) {
    // Plain ASCII without Punycode labels only needs lower-casing.
    bool simple = true;
    for (char c : domain)
        if (static_cast<unsigned char>(c) >= 0x80)
            simple = false;
    if (simple) {
        for (auto label : split_dots(domain))
            if (label.size() >= 4 && (label[0] == 'x' || label[0] == 'X') &&
                (label[1] == 'n' || label[1] == 'N') && label[2] == '-' && label[3] == '-')
                simple = false;
    }
    std::string result;
    if (simple) {
        result = domain;
        for (char& c : result)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 32);
    } else {
        UErrorCode status = U_ZERO_ERROR;
        // The URL Standard's domain to ASCII: CheckBidi, CheckJoiners, nontransitional
        // processing; no STD3 rules, hyphen checks or DNS length checks (beStrict false).
        UIDNA* idna =
            uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                            &status);
        if (U_FAILURE(status))
            return fail("IDNA unavailable");
        std::string out(domain.size() * 4 + 64, '\0');
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const auto to_ascii = [&] {
            info = UIDNA_INFO_INITIALIZER;
            return uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                          out.data(), static_cast<int32_t>(out.size()), &info,
                                          &status);
        };
        auto len = to_ascii();
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            status = U_ZERO_ERROR;
            out.assign(static_cast<std::size_t>(len), '\0');
            len = to_ascii();
        }
        uidna_close(idna);
        if (U_FAILURE(status))
            return fail("invalid domain name");
        constexpr std::uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                          UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                                          UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                          UIDNA_ERROR_HYPHEN_3_4;
        if ((static_cast<std::uint32_t>(info.errors) & ~ignored) != 0)
            return fail("invalid domain name");
        out.resize(static_cast<std::size_t>(len));
        result = std::move(out);
    }
    if (result.empty())
        return fail("empty host");
    for (char c : result)
        if (forbidden_domain(static_cast<unsigned char>(c)) ||
            static_cast<unsigned char>(c) >= 0x80)
            return fail("forbidden code point in host");
    return result;
}

Result<std::string> parse_host(std::u32string_view in, bool not_special) {
    if (!in.empty() && in.front() == '[') {
        if (in.back() != ']' || in.size() < 2)
            return fail("unclosed IPv6 address");
        return parse_ipv6(in.substr(1, in.size() - 2));
    }
    if (not_special) {
        std::string out;
        for (char32_t c : in) {
            if (forbidden_host(c))
                return fail("forbidden code point in host");
            percent_encode(out, c, EncodeSet::C0Control);
        }
        return out;
    }
    const std::string domain = utf8::encode(decode_utf8(percent_decode(utf8::encode(in))));
    auto ascii = domain_to_ascii(domain);
    if (!ascii)
        return ascii;
    if (ends_in_number(*ascii))
        return parse_ipv4(*ascii);
    return ascii;
}

// ---- the URL record -------------------------------------------------------------------------

struct Record {
    std::string scheme;
    std::string username;
    std::string password;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    std::vector<std::string> path;
    bool opaque = false;
    std::string opaque_path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool special() const { return default_port(scheme).has_value() || scheme == "file"; }
};

Record to_record(const Url& url) {
    Record r;
    r.scheme = url.scheme;
    r.username = url.username;
    r.password = url.password;
    r.host = url.host;
    r.port = url.port;
    r.opaque = url.opaque_path;
    if (url.opaque_path) {
        r.opaque_path = url.path;
    } else if (!url.path.empty()) {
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

Url from_record(Record r) {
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
        for (const auto& segment : r.path) {
            u.path += '/';
            u.path += segment;
        }
    }
    u.query = std::move(r.query);
    u.fragment = std::move(r.fragment);
    return u;
}

bool is_windows_drive_letter(std::u32string_view s, bool normalized) {
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || (!normalized && s[1] == '|'));
}
bool is_windows_drive_letter(std::string_view s, bool normalized) {
    return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) &&
           (s[1] == ':' || (!normalized && s[1] == '|'));
}

bool starts_with_windows_drive_letter(std::u32string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2), false))
        return false;
    if (s.size() == 2)
        return true;
    const char32_t c = s[2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (to_lower(static_cast<unsigned char>(a[i])) !=
            to_lower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool single_dot(std::string_view s) {
    return s == "." || ascii_iequals(s, "%2e");
}
bool double_dot(std::string_view s) {
    return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") ||
           ascii_iequals(s, "%2e%2e");
}

/// The credentials, host and port of base, for a relative URL.
void copy_authority(Record& url, const Record& base) {
    url.username = base.username;
    url.password = base.password;
    url.host = base.host;
    url.port = base.port;
}

void shorten_path(Record& url) {
    if (url.scheme == "file" && url.path.size() == 1 &&
        is_windows_drive_letter(std::string_view(url.path[0]), true))
        return;
    if (!url.path.empty())
        url.path.pop_back();
}

enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

Result<Url> basic_parse(std::u32string input, const Record* base) {
    // Trim leading and trailing C0 controls and spaces, then drop every tab and newline.
    std::size_t begin = 0;
    std::size_t end = input.size();
    while (begin < end && input[begin] <= 0x20)
        ++begin;
    while (end > begin && input[end - 1] <= 0x20)
        --end;
    std::u32string in;
    in.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i)
        if (input[i] != 0x09 && input[i] != 0x0A && input[i] != 0x0D)
            in.push_back(input[i]);

    const auto error = [](std::string_view what) -> Result<Url> {
        return make_error("invalid URL: " + std::string(what));
    };

    Record url;
    State state = State::SchemeStart;
    std::u32string buffer;
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;
    const auto n = static_cast<std::ptrdiff_t>(in.size());
    auto at = [&](std::ptrdiff_t i) {
        return (i >= 0 && i < n) ? in[static_cast<std::size_t>(i)] : eof;
    };
    auto remaining = [&](std::ptrdiff_t i) {
        return std::u32string_view(in).substr(static_cast<std::size_t>(std::min(i + 1, n)));
    };
    // At '?' or '#', starts an empty query or fragment; false at any other code point.
    auto start_query_or_fragment = [&](char32_t ch) {
        if (ch == '?') {
            url.query = "";
            state = State::Query;
            return true;
        }
        if (ch == '#') {
            url.fragment = "";
            state = State::Fragment;
            return true;
        }
        return false;
    };

    for (std::ptrdiff_t p = 0;; ++p) {
        const char32_t c = at(p);
        switch (state) {
        case State::SchemeStart:
            if (is_alpha(c)) {
                buffer.push_back(to_lower(c));
                state = State::Scheme;
            } else {
                state = State::NoScheme;
                --p;
            }
            break;

        case State::Scheme:
            if (c != eof && (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) {
                buffer.push_back(to_lower(c));
            } else if (c == ':') {
                url.scheme = utf8::encode(buffer);
                buffer.clear();
                if (url.scheme == "file") {
                    state = State::File;
                } else if (url.special() && base && base->scheme == url.scheme) {
                    state = State::SpecialRelativeOrAuthority;
                } else if (url.special()) {
                    state = State::SpecialAuthoritySlashes;
                } else if (at(p + 1) == '/') {
                    state = State::PathOrAuthority;
                    ++p;
                } else {
                    url.opaque = true;
                    state = State::OpaquePath;
                }
            } else {
                buffer.clear();
                state = State::NoScheme;
                p = -1;
            }
            break;

        case State::NoScheme:
            if (!base || (base->opaque && c != '#'))
                return error("relative URL without a base");
            if (base->opaque && c == '#') {
                url.scheme = base->scheme;
                url.opaque = true;
                url.opaque_path = base->opaque_path;
                url.query = base->query;
                url.fragment = "";
                state = State::Fragment;
            } else if (base->scheme != "file") {
                state = State::Relative;
                --p;
            } else {
                state = State::File;
                --p;
            }
            break;

        case State::SpecialRelativeOrAuthority:
            if (c == '/' && at(p + 1) == '/') {
                state = State::SpecialAuthorityIgnoreSlashes;
                ++p;
            } else {
                state = State::Relative;
                --p;
            }
            break;

        case State::PathOrAuthority:
            if (c == '/') {
                state = State::Authority;
            } else {
                state = State::Path;
                --p;
            }
            break;

        case State::Relative:
            url.scheme = base->scheme;
            if (c == '/') {
                state = State::RelativeSlash;
            } else if (url.special() && c == '\\') {
                state = State::RelativeSlash;
            } else {
                copy_authority(url, *base);
                url.path = base->path;
                url.query = base->query;
                if (!start_query_or_fragment(c) && c != eof) {
                    url.query.reset();
                    shorten_path(url);
                    state = State::Path;
                    --p;
                }
            }
            break;

        case State::RelativeSlash:
            if (url.special() && (c == '/' || c == '\\')) {
                state = State::SpecialAuthorityIgnoreSlashes;
            } else if (c == '/') {
                state = State::Authority;
            } else {
                copy_authority(url, *base);
                state = State::Path;
                --p;
            }
            break;

        case State::SpecialAuthoritySlashes:
            if (c == '/' && at(p + 1) == '/') {
                state = State::SpecialAuthorityIgnoreSlashes;
                ++p;
            } else {
                state = State::SpecialAuthorityIgnoreSlashes;
                --p;
            }
            break;

        case State::SpecialAuthorityIgnoreSlashes:
            if (c != '/' && c != '\\') {
                state = State::Authority;
                --p;
            }
            break;

        case State::Authority:
            if (c == '@') {
                if (at_sign_seen)
                    buffer.insert(0, U"%40");
                at_sign_seen = true;
                for (char32_t cp : buffer) {
                    if (cp == ':' && !password_token_seen) {
                        password_token_seen = true;
                        continue;
                    }
                    percent_encode(password_token_seen ? url.password : url.username, cp,
                                   EncodeSet::Userinfo);
                }
                buffer.clear();
            } else if (c == eof || c == '/' || c == '?' || c == '#' ||
                       (url.special() && c == '\\')) {
                if (at_sign_seen && buffer.empty())
                    return error("credentials without a host");
                p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
                buffer.clear();
                state = State::Host;
            } else {
                buffer.push_back(c);
            }
            break;

        case State::Host: {
            const bool port_follows = c == ':' && !inside_brackets;
            if (port_follows || c == eof || c == '/' || c == '?' || c == '#' ||
                (url.special() && c == '\\')) {
                if (!port_follows)
                    --p;
                if ((port_follows || url.special()) && buffer.empty())
                    return error("empty host");
                auto host = parse_host(buffer, !url.special());
                if (!host)
                    return host.error();
                url.host = std::move(*host);
                buffer.clear();
                state = port_follows ? State::Port : State::PathStart;
            } else {
                if (c == '[')
                    inside_brackets = true;
                if (c == ']')
                    inside_brackets = false;
                buffer.push_back(c);
            }
            break;
        }

        case State::Port:
            if (is_digit(c)) {
                buffer.push_back(c);
            } else if (c == eof || c == '/' || c == '?' || c == '#' ||
                       (url.special() && c == '\\')) {
                if (!buffer.empty()) {
                    std::uint32_t port = 0;
                    for (char32_t d : buffer) {
                        port = port * 10 + (d - '0');
                        if (port > 65535)
                            return error("invalid port");
                    }
                    const auto dflt = default_port(url.scheme);
                    if (dflt && *dflt == port)
                        url.port.reset();
                    else
                        url.port = static_cast<std::uint16_t>(port);
                    buffer.clear();
                }
                state = State::PathStart;
                --p;
            } else {
                return error("invalid port");
            }
            break;

        case State::File:
            url.scheme = "file";
            url.host = "";
            if (c == '/' || c == '\\') {
                state = State::FileSlash;
            } else if (base && base->scheme == "file") {
                url.host = base->host;
                url.path = base->path;
                url.query = base->query;
                if (!start_query_or_fragment(c) && c != eof) {
                    url.query.reset();
                    if (!starts_with_windows_drive_letter(
                            std::u32string_view(in).substr(static_cast<std::size_t>(p))))
                        shorten_path(url);
                    else
                        url.path.clear();
                    state = State::Path;
                    --p;
                }
            } else {
                state = State::Path;
                --p;
            }
            break;

        case State::FileSlash:
            if (c == '/' || c == '\\') {
                state = State::FileHost;
            } else {
                if (base && base->scheme == "file") {
                    url.host = base->host;
                    if (!starts_with_windows_drive_letter(std::u32string_view(in).substr(
                            static_cast<std::size_t>(std::min(p, n)))) &&
                        !base->path.empty() &&
                        is_windows_drive_letter(std::string_view(base->path[0]), true))
                        url.path.push_back(base->path[0]);
                }
                state = State::Path;
                --p;
            }
            break;

        case State::FileHost:
            if (c == eof || c == '/' || c == '\\' || c == '?' || c == '#') {
                --p;
                if (is_windows_drive_letter(std::u32string_view(buffer), false)) {
                    state = State::Path;
                } else if (buffer.empty()) {
                    url.host = "";
                    state = State::PathStart;
                } else {
                    auto host = parse_host(buffer, false);
                    if (!host)
                        return host.error();
                    if (*host == "localhost")
                        host->clear();
                    url.host = std::move(*host);
                    buffer.clear();
                    state = State::PathStart;
                }
            } else {
                buffer.push_back(c);
            }
            break;

        case State::PathStart:
            if (url.special()) {
                state = State::Path;
                if (c != '/' && c != '\\')
                    --p;
            } else if (!start_query_or_fragment(c) && c != eof) {
                state = State::Path;
                if (c != '/')
                    --p;
            }
            break;

        case State::Path: {
            // The buffer holds the segment already percent-encoded (a drive letter from the
            // file host state is plain ASCII).
            if (c == eof || c == '/' || (url.special() && c == '\\') || c == '?' || c == '#') {
                const std::string segment = utf8::encode(buffer);
                const bool slash = c == '/' || (url.special() && c == '\\');
                if (double_dot(segment)) {
                    shorten_path(url);
                    if (!slash)
                        url.path.emplace_back();
                } else if (single_dot(segment) && !slash) {
                    url.path.emplace_back();
                } else if (!single_dot(segment)) {
                    std::string s = segment;
                    if (url.scheme == "file" && url.path.empty() &&
                        is_windows_drive_letter(std::string_view(s), false))
                        s[1] = ':';
                    url.path.push_back(std::move(s));
                }
                buffer.clear();
                start_query_or_fragment(c);
            } else {
                std::string encoded;
                percent_encode(encoded, c, EncodeSet::Path);
                for (unsigned char b : encoded)
                    buffer.push_back(b);
            }
            break;
        }

        case State::OpaquePath:
            if (start_query_or_fragment(c)) {
                // the opaque path ends here
            } else if (c == ' ') {
                const auto rest = remaining(p);
                if (!rest.empty() && (rest[0] == '?' || rest[0] == '#'))
                    url.opaque_path += "%20";
                else
                    url.opaque_path += ' ';
            } else if (c != eof) {
                percent_encode(url.opaque_path, c, EncodeSet::C0Control);
            }
            break;

        case State::Query:
            if (c == '#') {
                url.fragment = "";
                state = State::Fragment;
            } else if (c != eof) {
                percent_encode(*url.query, c,
                               url.special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
            }
            break;

        case State::Fragment:
            if (c != eof)
                percent_encode(*url.fragment, c, EncodeSet::Fragment);
            break;
        }
        if (p >= n)
            break;
    }
    return from_record(std::move(url));
}

} // namespace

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
    if (base) {
        const Record record = to_record(*base);
        return basic_parse(decode_utf8(input), &record);
    }
    return basic_parse(decode_utf8(input), nullptr);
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
