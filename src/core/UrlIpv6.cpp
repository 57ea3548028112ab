#include "core/UrlIpv6.h"

#include "core/UrlCodePoints.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace ruvia::url_detail {
namespace {

using Ipv6Address = std::array<std::uint16_t, 8>;

/// The IPv6 parser's state: the input, the position in it, the address filled so far, the
/// next piece to fill and the piece where "::" stood (-1 while none did).
struct Ipv6Reader {
    std::u32string_view in;
    std::size_t p = 0;
    Ipv6Address address{};
    int piece = 0;
    int compress = -1;

    char32_t at(std::size_t i) const { return i < in.size() ? in[i] : eof; }
    char32_t c() const { return at(p); }
    std::uint16_t& current() { return address[static_cast<std::size_t>(piece)]; }
};

/// A leading "::" (a lone leading ":" fails).
bool read_leading_compression(Ipv6Reader& r) {
    if (r.c() != ':')
        return true;
    if (r.at(r.p + 1) != ':')
        return false;
    r.p += 2;
    ++r.piece;
    r.compress = r.piece;
    return true;
}

/// One decimal part of a dotted IPv4 tail: at most 255, no leading zero.
bool read_ipv4_part(Ipv6Reader& r, int& value) {
    if (!is_digit(r.c()))
        return false;
    value = -1;
    while (is_digit(r.c())) {
        const int number = static_cast<int>(r.c() - '0');
        if (value == -1)
            value = number;
        else if (value == 0)
            return false;
        else
            value = value * 10 + number;
        if (value > 255)
            return false;
        ++r.p;
    }
    return true;
}

/// The dotted IPv4 tail ("::ffff:192.0.2.1"), which fills the last two pieces.
bool read_ipv4_tail(Ipv6Reader& r) {
    if (r.piece > 6)
        return false;
    int numbers_seen = 0;
    while (r.c() != eof) {
        if (numbers_seen > 0) {
            if (r.c() != '.' || numbers_seen >= 4)
                return false;
            ++r.p;
        }
        int part = 0;
        if (!read_ipv4_part(r, part))
            return false;
        r.current() = static_cast<std::uint16_t>(r.current() * 0x100 + part);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4)
            ++r.piece;
    }
    return numbers_seen == 4;
}

/// Up to four hexadecimal digits; length tells how many there were.
std::uint16_t read_hex_piece(Ipv6Reader& r, std::size_t& length) {
    unsigned value = 0;
    while (length < 4 && is_hex(r.c())) {
        value = value * 16 + static_cast<unsigned>(hex_value(r.c()));
        ++r.p;
        ++length;
    }
    return static_cast<std::uint16_t>(value);
}

/// The hexadecimal pieces up to the end of the input, handing over to the IPv4 tail when a
/// piece turns out to be followed by a dot.
bool read_pieces(Ipv6Reader& r) {
    while (r.c() != eof) {
        if (r.piece == 8)
            return false;
        if (r.c() == ':') {
            if (r.compress != -1)
                return false;
            ++r.p;
            ++r.piece;
            r.compress = r.piece;
            continue;
        }
        std::size_t length = 0;
        const std::uint16_t value = read_hex_piece(r, length);
        if (r.c() == '.') {
            if (length == 0)
                return false;
            r.p -= length;
            return read_ipv4_tail(r);
        }
        if (r.c() == ':') {
            ++r.p;
            if (r.c() == eof)
                return false;
        } else if (r.c() != eof) {
            return false;
        }
        r.current() = value;
        ++r.piece;
    }
    return true;
}

/// Moves the pieces read after "::" to the end of the address. Without "::", all eight
/// pieces must have been given.
bool expand_compression(Ipv6Reader& r) {
    if (r.compress == -1)
        return r.piece == 8;
    int swaps = r.piece - r.compress;
    int piece = 7;
    while (piece != 0 && swaps > 0) {
        std::swap(r.address[static_cast<std::size_t>(piece)],
                  r.address[static_cast<std::size_t>(r.compress + swaps - 1)]);
        --piece;
        --swaps;
    }
    return true;
}

/// The start of the first longest run of two or more zero pieces, or -1.
int longest_zero_run(const Ipv6Address& address) {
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
    return best_start;
}

void append_hex(std::string& out, std::uint16_t value) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    do {
        hex.insert(hex.begin(), digits[value & 0xF]);
        value = static_cast<std::uint16_t>(value >> 4);
    } while (value != 0);
    out += hex;
}

/// Lower-case hexadecimal pieces in brackets, the longest run of zeros written "::".
std::string serialize_ipv6(const Ipv6Address& address) {
    const int compressed = longest_zero_run(address);
    std::string out = "[";
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        const auto v = address[static_cast<std::size_t>(i)];
        if (ignore0 && v == 0)
            continue;
        ignore0 = false;
        if (compressed == i) {
            out += (i == 0) ? "::" : ":";
            ignore0 = true;
            continue;
        }
        append_hex(out, v);
        if (i != 7)
            out += ':';
    }
    out += ']';
    return out;
}

} // namespace

std::optional<std::string> parse_ipv6(std::u32string_view in) {
    Ipv6Reader reader{in};
    if (!read_leading_compression(reader) || !read_pieces(reader) || !expand_compression(reader))
        return std::nullopt;
    return serialize_ipv6(reader.address);
}

} // namespace ruvia::url_detail
