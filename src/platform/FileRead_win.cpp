/*
 * Reads a small file whole through the Win32 API, in three stages: the name's attributes, then the
 * opened handle's type and size, then a bounded read loop. A missing name gives an empty optional
 * at either of the first two stages, as the file can vanish between them; other failures become
 * errors.
 */
#include "platform/FileRead.h"

#include <windows.h>

#include <algorithm>
#include <system_error>

namespace ruvia::platform {
namespace {

// Takes the code as an argument because a later API call may overwrite what GetLastError()
// returns.
Error last_error(DWORD code) {
    return Error{std::system_category().message(static_cast<int>(code))};
}

Error not_regular() {
    return Error{"não é um ficheiro normal"};
}

Error too_large() {
    return Error{"o ficheiro é grande demais"};
}

bool missing(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// Owns the handle and closes it on every return path; copying is deleted so that it is not closed
// twice.
class Handle final {
  public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (h_ != INVALID_HANDLE_VALUE)
            CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }

  private:
    HANDLE h_;
};

} // namespace

Result<std::optional<std::string>> read_small_regular_file(const std::filesystem::path& path,
                                                           std::size_t max_bytes) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        if (missing(code))
            return std::optional<std::string>();
        return last_error(code);
    }
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
        return not_regular();
    // Sharing read, write and delete lets other processes go on using, renaming or deleting the
    // file meanwhile.
    const Handle file(CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (missing(code))
            return std::optional<std::string>();
        return last_error(code);
    }
    // What was opened decides: a link can lead to a pipe or a console, whose reads would wait.
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file.get()) != FILE_TYPE_DISK ||
        GetFileInformationByHandle(file.get(), &info) == FALSE ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
        return not_regular();
    // The size comes in two 32-bit halves: high 1 and low 0 make 4 GiB.
    const unsigned long long size =
        (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > max_bytes)
        return too_large();
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(size) + 1);
    char chunk[16384];
    while (bytes.size() <= max_bytes) {
        // Asks for up to one byte past the bound, so a file that grew since the size check is
        // noticed. With max_bytes 100 the first read wants 101 bytes; getting them all ends the
        // loop and gives too_large().
        const DWORD want =
            static_cast<DWORD>(std::min<std::size_t>(sizeof chunk, max_bytes + 1 - bytes.size()));
        DWORD got = 0;
        if (ReadFile(file.get(), chunk, want, &got, nullptr) == FALSE)
            return last_error(GetLastError());
        // A successful read of zero bytes is the end of the file.
        if (got == 0)
            break;
        bytes.append(chunk, got);
    }
    if (bytes.size() > max_bytes)
        return too_large();
    return std::optional<std::string>(std::move(bytes));
}

} // namespace ruvia::platform
