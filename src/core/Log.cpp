#include "core/Log.h"

#include "core/Url.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace ruvia {

namespace {

struct CopyState {
    std::mutex mutex;
    LogCopy copy;
};

// Never destroyed: detached threads may still write a line while the process ends.
CopyState& copy_state() {
    static CopyState* state = new CopyState;
    return *state;
}

void write_whole_line(std::string_view text, std::string_view prefix) {
    std::string line;
    line.reserve(prefix.size() + text.size() + 1);
    line.append(prefix).append(text).push_back('\n');
    // One write of the whole line; stderr is unbuffered, so it leaves at once.
    std::fwrite(line.data(), 1, line.size(), stderr);
    CopyState& state = copy_state();
    std::lock_guard lock(state.mutex);
    if (state.copy)
        state.copy(line);
}

} // namespace

void log_line(std::string_view text) {
    write_whole_line(text, "RUVIA: ");
}

void log_plain_line(std::string_view text) {
    write_whole_line(text, {});
}

void copy_log_lines_to(LogCopy copy) {
    CopyState& state = copy_state();
    std::lock_guard lock(state.mutex);
    state.copy = std::move(copy);
}

std::string url_for_log(std::string_view url_text) {
    auto url = Url::parse(url_text);
    if (!url)
        return "(endereço inválido)";
    std::string out = url->scheme + ":";
    if (url->host) {
        out += "//" + *url->host;
        if (url->port)
            out += ":" + std::to_string(*url->port);
    }
    out += url->path;
    return out;
}

} // namespace ruvia
