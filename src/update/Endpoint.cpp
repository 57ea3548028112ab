#include "update/Endpoint.h"

#include "core/Url.h"

namespace ruvia::update {
namespace {

void replace_all(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
        s.replace(pos, from.size(), to);
}

} // namespace

std::string encode_version(std::string_view version) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : version) {
        auto c = static_cast<unsigned char>(ch);
        if (c <= 0x1F || c == 0x7F || c == '+' || c >= 0x80) {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

Result<std::string> expand_endpoint(std::string_view endpoint, const EndpointValues& values) {
    auto url = Url::parse(endpoint);
    if (!url)
        return url.error();
    std::string text = url->serialize();
    const std::string version = encode_version(values.current_version);
    replace_all(text, "%7B%7Bcurrent_version%7D%7D", version);
    replace_all(text, "%7B%7Btarget%7D%7D", values.target);
    replace_all(text, "%7B%7Barch%7D%7D", values.arch);
    replace_all(text, "%7B%7Bbundle_type%7D%7D", values.bundle_type);
    replace_all(text, "{{current_version}}", version);
    replace_all(text, "{{target}}", values.target);
    replace_all(text, "{{arch}}", values.arch);
    replace_all(text, "{{bundle_type}}", values.bundle_type);
    auto expanded = Url::parse(text);
    if (!expanded)
        return expanded.error();
    return expanded->serialize();
}

} // namespace ruvia::update
