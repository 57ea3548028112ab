#include "platform/LogFile.h"

#include <cstdio>

namespace ruvia::platform {

std::string log_file_line(std::string_view line, std::chrono::system_clock::time_point when,
                          unsigned long process_id) {
    using namespace std::chrono;
    const auto seconds = floor<std::chrono::seconds>(when);
    const auto day = floor<days>(seconds);
    const year_month_day date{day};
    const hh_mm_ss time{seconds - day};
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02u-%02uT%02d:%02d:%02dZ %lu ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), process_id);
    std::string text(stamp);
    text.append(line);
    return text;
}

LogFile::LogFile(std::filesystem::path path, std::uint64_t max_bytes)
    : path_(std::move(path)), max_bytes_(max_bytes) {
    previous_ = path_;
    previous_ += ".1";
}

LogFile::~LogFile() {
    close_file();
}

void LogFile::append(std::string_view line) {
    const std::string text =
        log_file_line(line, std::chrono::system_clock::now(), current_process_id());
    std::lock_guard lock(mutex_);
    // Another process may move the file between our opening and our lock: a few tries.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (file_ == -1 && !open_file())
            return;
        if (append_once(text))
            return;
        close_file();
    }
}

} // namespace ruvia::platform
