// The update client's reading of an answer: any bytes, no crash, and the same reading whether
// the bytes come at once or in pieces (the first byte picks the piece size).
#include "platform/HttpResponseParser.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using ruvia::platform::HttpResponseParser;

struct Reading {
    std::string head, body, end;
    bool operator==(const Reading&) const = default;
};

Reading reading(std::string_view input, std::size_t step) {
    HttpResponseParser p(1024, 8);
    Reading r;
    for (std::size_t at = 0; at < input.size() || at == 0; at += step) {
        std::string_view data = input.substr(std::min(at, input.size()), step);
        for (;;) {
            const auto event = p.feed(data);
            if (event == HttpResponseParser::Event::Head) {
                r.head = std::to_string(p.status()) + (p.chunked() ? " chunked " : " ") +
                         (p.length() ? std::to_string(*p.length()) : "-");
                for (const auto& [name, value] : p.fields())
                    r.head += "\n" + name + ": " + value;
            } else if (event == HttpResponseParser::Event::Body) {
                if (p.body().empty())
                    std::abort(); // a body event always carries bytes
                r.body.append(p.body());
            } else if (event == HttpResponseParser::Event::Done) {
                // A length, when it framed the body, is what arrived (204 and 304 have none).
                const bool bodiless = p.status() == 204 || p.status() == 304;
                if (p.length() && !bodiless && r.body.size() != *p.length())
                    std::abort();
                r.end = "done";
                return r;
            } else if (event == HttpResponseParser::Event::Error) {
                r.end = "error: " + p.error();
                return r;
            } else {
                if (!data.empty())
                    std::abort(); // more is asked for only when everything was used
                break;
            }
        }
    }
    r.end = p.end_of_input() ? "close" : "short";
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t step = data[0] % 17 + 1;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Reading whole = reading(input, input.size() + 1);
    if (whole.body.size() > input.size() || !(reading(input, step) == whole))
        std::abort();
    return 0;
}
