#include "platform/FileWrite.h"

#include <windows.h>

#include <algorithm>
#include <system_error>

namespace ruvia::platform {
namespace {

Error last_error() {
    return Error{std::system_category().message(static_cast<int>(GetLastError()))};
}

} // namespace

Status write_new_file_durably(const std::filesystem::path& path, std::string_view bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return last_error();
    }
    const char* at = bytes.data();
    std::size_t left = bytes.size();
    bool ok = true;
    while (ok && left > 0) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
        DWORD written = 0;
        ok = WriteFile(file, at, piece, &written, nullptr) != FALSE && written > 0;
        at += written;
        left -= written;
    }
    ok = ok && FlushFileBuffers(file) != FALSE;
    const Error e = ok ? Error{} : last_error();
    ok = CloseHandle(file) != FALSE && ok;
    if (!ok) {
        DeleteFileW(path.c_str());
        return e.text.empty() ? last_error() : e;
    }
    return {};
}

Status sync_folder(const std::filesystem::path&) {
    return {};
}

} // namespace ruvia::platform
