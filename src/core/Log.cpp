#include "core/Log.h"

#include <cstdio>
#include <string>

namespace ruvia {

void log_line(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 8);
    line.append("RUVIA: ").append(text).push_back('\n');
    // One write of the whole line; stderr is unbuffered, so it leaves at once.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace ruvia
