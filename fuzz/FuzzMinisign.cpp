// minisign files: the key and the signature decoders, and a whole release check over what the
// input holds (key, signature and data separated by new lines).
#include "update/Minisign.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)ruvia::update::decode_public_key(text);
    if (auto sig = ruvia::update::decode_signature(text))
        (void)ruvia::update::signed_version(sig->trusted_comment);
    const auto first = text.find('\n');
    if (first == std::string_view::npos)
        return 0;
    const auto second = text.find('\n', first + 1);
    const std::string_view key = text.substr(0, first);
    const std::string_view signature = text.substr(
        first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
    const std::string_view body =
        second == std::string_view::npos ? std::string_view() : text.substr(second + 1);
    (void)ruvia::update::verify_release(key, signature, "1.0.0", true, body);
    return 0;
}
