#pragma once
// What a local tamper or a sync tool's leftover can put in the data folder where the shell
// expects one of its small files: a named pipe, a link to an endless device, a folder, or a
// file over the reader's bound. Linux; header only, for unit and end-to-end tests alike.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace ruvia::test {

/// Puts a thing of kind "pipe", "dev-zero", "folder" or "oversize" (oversize_bytes of text) at
/// path, after removing what was there; false when that fails.
inline bool make_hostile_file(const std::filesystem::path& path, const std::string& kind,
                              std::size_t oversize_bytes) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (kind == "pipe")
        return ::mkfifo(path.c_str(), 0600) == 0;
    if (kind == "dev-zero")
        return ::symlink("/dev/zero", path.c_str()) == 0;
    if (kind == "folder")
        return std::filesystem::create_directory(path, ec);
    if (kind == "oversize") {
        std::ofstream out(path, std::ios::binary);
        out << std::string(oversize_bytes, '9');
        return bool(out);
    }
    return false;
}

/// Frees whoever blocks opening the named pipe at path (to read or to write), after timeout, so
/// that a test of such code fails instead of hanging; fired() says whether the time ran out.
class PipeUnblocker final {
  public:
    PipeUnblocker(std::filesystem::path path, std::chrono::milliseconds timeout)
        : path_(std::move(path)), worker_([this, timeout] { run(timeout); }) {}
    ~PipeUnblocker() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        worker_.join();
    }
    PipeUnblocker(const PipeUnblocker&) = delete;
    PipeUnblocker& operator=(const PipeUnblocker&) = delete;

    bool fired() {
        std::lock_guard lock(mutex_);
        return fired_;
    }

  private:
    void run(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (wake_.wait_for(lock, timeout, [this] { return done_; }))
            return;
        fired_ = true;
        // A read end held open (and drained) lets a blocked writer on; a write end opened and
        // closed at once gives a blocked reader an end of file.
        const int reader = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        while (!done_) {
            char sink[4096];
            while (reader >= 0 && ::read(reader, sink, sizeof sink) > 0) {
            }
            const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0)
                ::close(writer);
            wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return done_; });
        }
        if (reader >= 0)
            ::close(reader);
    }

    std::filesystem::path path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    bool fired_ = false;
    std::thread worker_;
};

} // namespace ruvia::test
