#include "platform/LogFile.h"

#include <windows.h>

#include <algorithm>

namespace ruvia::platform {
namespace {

HANDLE handle_of(std::intptr_t file) {
    return reinterpret_cast<HANDLE>(file);
}

bool same_file(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

bool info_of_path(const std::filesystem::path& path, BY_HANDLE_FILE_INFORMATION& info) {
    HANDLE named = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (named == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = GetFileInformationByHandle(named, &info) != FALSE;
    CloseHandle(named);
    return ok;
}

void write_all(HANDLE file, const std::string& text) {
    const char* at = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
        DWORD written = 0;
        if (WriteFile(file, at, piece, &written, nullptr) == FALSE || written == 0)
            return;
        at += written;
        left -= written;
    }
}

} // namespace

unsigned long current_process_id() {
    return GetCurrentProcessId();
}

bool LogFile::open_file() {
    // Append-only access: every write goes to the end, also with another process writing.
    // Others may read, write, and move or delete the file while it is open.
    HANDLE file = CreateFileW(path_.c_str(), GENERIC_READ | FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    file_ = reinterpret_cast<std::intptr_t>(file);
    return true;
}

void LogFile::close_file() {
    if (file_ != -1)
        CloseHandle(handle_of(file_));
    file_ = -1;
}

bool LogFile::append_once(const std::string& text) {
    HANDLE file = handle_of(file_);
    OVERLAPPED whole{};
    const bool locked =
        LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) != FALSE;
    auto unlock = [&] {
        if (locked) {
            OVERLAPPED region{};
            UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &region);
        }
    };
    BY_HANDLE_FILE_INFORMATION mine{};
    BY_HANDLE_FILE_INFORMATION named{};
    if (GetFileInformationByHandle(file, &mine) == FALSE || !info_of_path(path_, named) ||
        !same_file(mine, named)) {
        unlock();
        return false; // moved aside by the other process: open the new file
    }
    const std::uint64_t size =
        (static_cast<std::uint64_t>(mine.nFileSizeHigh) << 32) | mine.nFileSizeLow;
    if (size > 0 && size + text.size() > max_bytes_ &&
        MoveFileExW(path_.c_str(), previous_.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE) {
        unlock();
        return false;
    }
    write_all(file, text);
    unlock();
    return true;
}

} // namespace ruvia::platform
