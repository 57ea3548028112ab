#include "core/UrlHost.h"

#include "core/UrlCodePoints.h"
#include "core/UrlIpv6.h"
#include "core/UrlPercentEncoding.h"
#include "core/Utf8.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unicode/uidna.h>
#include <unicode/utypes.h>
#include <vector>

namespace ruvia::url_detail {
namespace {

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
        return url_error("invalid IPv4 address");
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        const auto n = parse_ipv4_number(part);
        if (!n)
            return url_error("invalid IPv4 address");
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255)
            return url_error("invalid IPv4 address");
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit)
        return url_error("invalid IPv4 address");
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

/// Plain ASCII without Punycode labels, which only needs lower-casing.
bool simple_domain(std::string_view domain) {
    for (char c : domain)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    for (auto label : split_dots(domain))
        if (label.size() >= 4 && (label[0] == 'x' || label[0] == 'X') &&
            (label[1] == 'n' || label[1] == 'N') && label[2] == '-' && label[3] == '-')
            return false;
    return true;
}

std::string ascii_lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return text;
}

/// The URL Standard's domain to ASCII: CheckBidi, CheckJoiners, nontransitional processing;
/// no STD3 rules, hyphen checks or DNS length checks (beStrict false).
Result<std::string> uts46_to_ascii(const std::string& domain) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    if (U_FAILURE(status))
        return url_error("IDNA unavailable");
    std::string out(domain.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const auto to_ascii = [&] {
        info = UIDNA_INFO_INITIALIZER;
        return uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                      out.data(), static_cast<int32_t>(out.size()), &info, &status);
    };
    auto len = to_ascii();
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        out.assign(static_cast<std::size_t>(len), '\0');
        len = to_ascii();
    }
    uidna_close(idna);
    if (U_FAILURE(status))
        return url_error("invalid domain name");
    constexpr std::uint32_t ignored =
        UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
        UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    if ((static_cast<std::uint32_t>(info.errors) & ~ignored) != 0)
        return url_error("invalid domain name");
    out.resize(static_cast<std::size_t>(len));
    return out;
}

Result<std::string> domain_to_ascii(const std::string& domain) {
    auto result =
        simple_domain(domain) ? Result<std::string>(ascii_lower(domain)) : uts46_to_ascii(domain);
    if (!result)
        return result;
    if (result->empty())
        return url_error("empty host");
    for (char c : *result)
        if (forbidden_domain(static_cast<unsigned char>(c)) ||
            static_cast<unsigned char>(c) >= 0x80)
            return url_error("forbidden code point in host");
    return result;
}

Result<std::string> parse_opaque_host(std::u32string_view in) {
    std::string out;
    for (char32_t c : in) {
        if (forbidden_host(c))
            return url_error("forbidden code point in host");
        percent_encode(out, c, EncodeSet::C0Control);
    }
    return out;
}

} // namespace

Error url_error(std::string_view what) {
    return make_error("invalid URL: " + std::string(what));
}

Result<std::string> parse_host(std::u32string_view in, bool not_special) {
    if (!in.empty() && in.front() == '[') {
        if (in.back() != ']' || in.size() < 2)
            return url_error("unclosed IPv6 address");
        auto address = parse_ipv6(in.substr(1, in.size() - 2));
        if (!address)
            return url_error("invalid IPv6 address");
        return std::move(*address);
    }
    if (not_special)
        return parse_opaque_host(in);
    const std::string domain = utf8::encode(decode_utf8(percent_decode(utf8::encode(in))));
    auto ascii = domain_to_ascii(domain);
    if (!ascii)
        return ascii;
    if (ends_in_number(*ascii))
        return parse_ipv4(*ascii);
    return ascii;
}

} // namespace ruvia::url_detail
