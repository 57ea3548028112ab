#include "platform/FileRead.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ruvia::platform {
namespace {

Error errno_error() {
    return Error{std::strerror(errno)};
}

Error not_regular() {
    return Error{"não é um ficheiro normal"};
}

Error too_large() {
    return Error{"o ficheiro é grande demais"};
}

class Descriptor final {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

} // namespace

Result<std::optional<std::string>> read_small_regular_file(const std::filesystem::path& path,
                                                           std::size_t max_bytes) {
    // A device is not even opened (opening some has effects of its own); the type of what was
    // opened is checked again, in case the name was swapped in between.
    struct stat named = {};
    if (::stat(path.c_str(), &named) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::optional<std::string>();
        return errno_error();
    }
    if (!S_ISREG(named.st_mode))
        return not_regular();
    // O_NONBLOCK: opening a named pipe with no writer would wait for one for ever.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::optional<std::string>();
        return errno_error();
    }
    struct stat opened = {};
    if (::fstat(fd.get(), &opened) != 0)
        return errno_error();
    if (!S_ISREG(opened.st_mode))
        return not_regular();
    if (opened.st_size < 0 || static_cast<unsigned long long>(opened.st_size) > max_bytes)
        return too_large();
    // The size can change while it is read: the bound holds on what is read, not on fstat.
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(opened.st_size) + 1);
    char chunk[16384];
    while (bytes.size() <= max_bytes) {
        const std::size_t want = std::min(sizeof chunk, max_bytes + 1 - bytes.size());
        const ssize_t n = ::read(fd.get(), chunk, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno_error();
        if (n == 0)
            break;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    if (bytes.size() > max_bytes)
        return too_large();
    return std::optional<std::string>(std::move(bytes));
}

} // namespace ruvia::platform
