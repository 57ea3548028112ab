#include "update/Base64.h"

#include <cstdint>

namespace ruvia::update {
namespace {

int value_of(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

Error symbol_error(const char* kind, char c, std::size_t offset) {
    return make_error(std::string(kind) + " " + std::to_string(static_cast<unsigned char>(c)) +
                      ", offset " + std::to_string(offset) + ".");
}

} // namespace

Result<std::string> base64_decode(std::string_view text) {
    // Payload symbols end where the padding begins.
    std::size_t data_len = text.size();
    while (data_len > 0 && text[data_len - 1] == '=')
        --data_len;
    const std::size_t pad = text.size() - data_len;

    for (std::size_t i = 0; i < data_len; ++i)
        if (value_of(text[i]) < 0)
            return symbol_error("Invalid symbol", text[i], i);
    if (data_len % 4 == 1)
        return make_error("Invalid input length.");
    const std::size_t rem = data_len % 4;
    // Canonical padding: none for a full last group, else exactly up to a multiple of four.
    if ((rem == 0 && pad != 0) || (rem != 0 && rem + pad != 4))
        return make_error("Invalid padding");

    std::string out;
    out.reserve(data_len / 4 * 3 + 2);
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < data_len; ++i) {
        acc = (acc << 6) | static_cast<std::uint32_t>(value_of(text[i]));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    // Bits left over in the last symbol must be zero, else two texts decode alike.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0)
        return symbol_error("Invalid last symbol", text[data_len - 1], data_len - 1);
    return out;
}

} // namespace ruvia::update
