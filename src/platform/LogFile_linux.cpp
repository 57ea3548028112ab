#include "platform/LogFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ruvia::platform {
namespace {

int fd_of(std::intptr_t file) {
    return static_cast<int>(file);
}

void lock(int fd, int operation) {
    while (::flock(fd, operation) != 0 && errno == EINTR) {
    }
}

void write_all(int fd, const std::string& text) {
    const char* at = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        at += n;
        left -= static_cast<std::size_t>(n);
    }
}

} // namespace

unsigned long current_process_id() {
    return static_cast<unsigned long>(::getpid());
}

bool LogFile::open_file() {
    // Readable by this user only: the lines name hosts, folders and addresses. O_NONBLOCK: a
    // named pipe left in the file's place would hold the first line, and with it the start,
    // until something read it.
    const int fd = ::open(
        path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return false;
    struct stat opened = {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return false;
    }
    file_ = fd;
    return true;
}

void LogFile::close_file() {
    if (file_ != -1)
        ::close(fd_of(file_));
    file_ = -1;
}

bool LogFile::append_once(const std::string& text) {
    const int fd = fd_of(file_);
    lock(fd, LOCK_EX);
    struct stat mine = {};
    struct stat named = {};
    if (::fstat(fd, &mine) != 0 || ::stat(path_.c_str(), &named) != 0 ||
        mine.st_ino != named.st_ino || mine.st_dev != named.st_dev) {
        lock(fd, LOCK_UN);
        return false; // moved aside by the other process: open the new file
    }
    const auto size = static_cast<std::uint64_t>(mine.st_size);
    if (size > 0 && size + text.size() > max_bytes_ &&
        std::rename(path_.c_str(), previous_.c_str()) == 0) {
        lock(fd, LOCK_UN);
        return false;
    }
    write_all(fd, text);
    lock(fd, LOCK_UN);
    return true;
}

} // namespace ruvia::platform
