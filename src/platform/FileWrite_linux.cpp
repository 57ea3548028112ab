#include "platform/FileWrite.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace ruvia::platform {
namespace {

Error errno_error() {
    return Error{std::strerror(errno)};
}

} // namespace

Status write_new_file_durably(const std::filesystem::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        return errno_error();
    }
    const char* at = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const Error e = n < 0 ? errno_error() : Error{std::strerror(ENOSPC)};
            ::close(fd);
            ::unlink(path.c_str());
            return e;
        }
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const Error e = errno_error();
        ::close(fd);
        ::unlink(path.c_str());
        return e;
    }
    if (::close(fd) != 0) {
        const Error e = errno_error();
        ::unlink(path.c_str());
        return e;
    }
    return {};
}

Status sync_folder(const std::filesystem::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return errno_error();
    }
    const bool ok = ::fsync(fd) == 0;
    const Error e = ok ? Error{} : errno_error();
    ::close(fd);
    if (!ok) {
        return e;
    }
    return {};
}

} // namespace ruvia::platform
