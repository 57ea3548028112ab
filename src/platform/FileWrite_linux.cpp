#include "platform/FileWrite.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ruvia::platform {
namespace {

Error errno_error() {
    return Error{std::strerror(errno)};
}

} // namespace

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
