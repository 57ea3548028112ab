// Reads a JSON corpus of URL inputs (strings, or {"input", "base"} objects) and prints, for each,
// the fields a JavaScript URL object shows, as one JSON array. compare.mjs checks them against
// Node's URL.
#include "core/Url.h"

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

namespace {

nlohmann::json fields(const ruvia::Url& url) {
    std::string host = url.hostname();
    if (url.port)
        host += ":" + url.port_text();
    return {{"href", url.serialize()},
            {"protocol", url.protocol()},
            {"username", url.username},
            {"password", url.password},
            {"host", host},
            {"hostname", url.hostname()},
            {"port", url.port_text()},
            {"pathname", url.path},
            {"search", url.search()},
            {"hash", url.hash()},
            {"origin", url.origin().serialize()}};
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: url_dump corpus.json\n";
        return 2;
    }
    std::ifstream file(argv[1]);
    const auto corpus = nlohmann::json::parse(file, nullptr, false);
    if (!corpus.is_array()) {
        std::cerr << "url_dump: corpus is not a JSON array\n";
        return 2;
    }
    auto out = nlohmann::json::array();
    for (const auto& entry : corpus) {
        const std::string input =
            entry.is_string() ? entry.get<std::string>() : entry.at("input").get<std::string>();
        nlohmann::json result;
        std::optional<ruvia::Url> base;
        if (entry.is_object() && entry.contains("base")) {
            auto parsed = ruvia::Url::parse(entry.at("base").get<std::string>());
            if (!parsed) {
                out.push_back({{"failure", true}, {"error", "base: " + parsed.error().text}});
                continue;
            }
            base = *parsed;
        }
        auto url = ruvia::Url::parse(input, base ? &*base : nullptr);
        if (url) {
            result = fields(*url);
            // Re-parsing the href must give the same URL back.
            auto again = ruvia::Url::parse(url->serialize());
            result["reparse"] = again ? again->serialize() : "failure: " + again.error().text;
        } else {
            result = {{"failure", true}, {"error", url.error().text}};
        }
        out.push_back(result);
    }
    std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return 0;
}
