#pragma once
// The log file that IT reads where nobody sees standard error: every line the shell writes
// there, after the time (UTC) and the process number. One implementation per OS
// (LogFile_linux.cpp / LogFile_win.cpp).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace ruvia::platform {

/// The log file's name in the data folder; its previous part moves to this name and ".1".
inline constexpr std::string_view log_file_name = "registo.log";
/// A part grows to about this size before it moves aside: at most two parts are kept.
inline constexpr std::uint64_t log_file_max_bytes = 1024 * 1024;

/// Appends lines to `path`, each in one write straight to the system (nothing is held back, so
/// a crash loses at most the line being written). A line that would take the file past
/// `max_bytes` first moves the file to `path` + ".1", replacing the one there. Two processes
/// may append to the same file: the move happens under the file's lock, and each process
/// notices when the other has moved the file and opens the new one. Failures are dropped: the
/// line is on standard error already.
class LogFile final {
  public:
    LogFile(std::filesystem::path path, std::uint64_t max_bytes);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    /// Writes the time, the process number and `line` (which ends with its line end).
    void append(std::string_view line);

  private:
    void close_file();
    bool open_file();
    /// One attempt: false when the file had moved (or has just been moved) and must be opened
    /// again.
    bool append_once(const std::string& text);

    std::filesystem::path path_;
    std::filesystem::path previous_;
    std::uint64_t max_bytes_;
    std::mutex mutex_;
    /// The open file: a descriptor (Linux) or a HANDLE (Windows); -1 while closed.
    std::intptr_t file_ = -1;
};

/// This process's number, as the system shows it.
unsigned long current_process_id();

/// "2027-01-03T10:55:01Z 4242 " + line.
std::string log_file_line(std::string_view line, std::chrono::system_clock::time_point when,
                          unsigned long process_id);

} // namespace ruvia::platform
