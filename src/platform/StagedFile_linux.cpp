#include "platform/StagedFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace ruvia::platform {
namespace {

Error errno_error() {
    return Error{std::strerror(errno)};
}

} // namespace

Result<NewFile> NewFile::create(const std::filesystem::path& path, unsigned mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          static_cast<mode_t>(mode));
    if (fd < 0)
        return errno_error();
    return NewFile(path, fd);
}

NewFile::NewFile(NewFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)),
      kept_(std::exchange(other.kept_, true)) {}

NewFile::~NewFile() {
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));
    if (!kept_ && !path_.empty())
        ::unlink(path_.c_str());
}

Status NewFile::append(std::string_view bytes) {
    if (handle_ < 0)
        return make_error(std::strerror(EBADF));
    while (!bytes.empty()) {
        const ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno_error() : Error{std::strerror(ENOSPC)};
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Status NewFile::finish() {
    if (handle_ < 0)
        return make_error(std::strerror(EBADF));
    const int fd = static_cast<int>(std::exchange(handle_, -1));
    if (::fsync(fd) != 0) {
        const Error e = errno_error();
        ::close(fd);
        return e;
    }
    if (::close(fd) != 0)
        return errno_error();
    kept_ = true;
    return {};
}

Result<MappedFile> MappedFile::open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno_error();
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const Error e = S_ISREG(st.st_mode) ? errno_error() : Error{"not a regular file"};
        ::close(fd);
        return e;
    }
    MappedFile file;
    file.size_ = static_cast<std::size_t>(st.st_size);
    if (file.size_ > 0) {
        void* at = ::mmap(nullptr, file.size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (at == MAP_FAILED) {
            const Error e = errno_error();
            ::close(fd);
            return e;
        }
        file.data_ = static_cast<const char*>(at);
        ::madvise(at, file.size_, MADV_SEQUENTIAL);
    }
    ::close(fd); // the mapping keeps the file
    return file;
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      mapping_(std::exchange(other.mapping_, -1)) {}

MappedFile::~MappedFile() {
    if (data_)
        ::munmap(const_cast<char*>(data_), size_);
}

} // namespace ruvia::platform
