#include "platform/win/Win32.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace ruvia::win {

std::wstring widen(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

namespace {

constexpr const wchar_t* run_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The system's start-up settings (Task Manager, Settings > Apps > Startup) keep the user's
// choice here, one binary value per Run value: an even first byte is allowed, an odd one
// switched off (the next eight bytes then hold when). No value means allowed.
constexpr const wchar_t* approval_key =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

std::string narrow(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

Error win_error(unsigned long code) {
    return Error{system_error_text(code)};
}

HWND to_hwnd(void* hwnd) {
    return static_cast<HWND>(hwnd);
}

/// Reads a bitmap as 32-bit top-down rows; false when fewer rows than asked come back.
bool read_bitmap(HDC dc, HBITMAP bitmap, int width, int height, std::vector<std::uint8_t>& out) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    out.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    const int rows =
        GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), out.data(), &info, DIB_RGB_COLORS);
    return rows == height;
}

} // namespace

void* icon_from_image(const Image& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() !=
            static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4u) {
        return nullptr;
    }
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof(header);
    header.bV5Width = image.width;
    header.bV5Height = -image.height; // top-down
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC dc = GetDC(nullptr);
    HBITMAP color = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                     &bits, nullptr, 0);
    ReleaseDC(nullptr, dc);
    if (!color || !bits) {
        return nullptr;
    }
    auto* out = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        out[i] = image.rgba[i + 2];
        out[i + 1] = image.rgba[i + 1];
        out[i + 2] = image.rgba[i];
        out[i + 3] = image.rgba[i + 3];
    }
    HBITMAP mask = CreateBitmap(image.width, image.height, 1, 1, nullptr);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = color;
    info.hbmMask = mask;
    HICON icon = mask ? CreateIconIndirect(&info) : nullptr;
    DeleteObject(color);
    if (mask) {
        DeleteObject(mask);
    }
    return icon;
}

std::string system_error_text(unsigned long code) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n > 0 && buffer != nullptr ? std::wstring(buffer, n) : std::wstring();
    if (buffer != nullptr) {
        LocalFree(buffer);
    }
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    if (text.empty()) {
        return "system error " + std::to_string(code);
    }
    return narrow(text);
}

namespace {

Result<bool> approval_switched_off(const std::wstring& value) {
    BYTE data[64] = {};
    DWORD size = sizeof(data);
    const LONG rc = RegGetValueW(HKEY_CURRENT_USER, approval_key, value.c_str(), RRF_RT_REG_BINARY,
                                 nullptr, data, &size);
    if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_MORE_DATA || rc == ERROR_UNSUPPORTED_TYPE) {
        return false; // none, or not one the system wrote: nothing switched off
    }
    if (rc != ERROR_SUCCESS) {
        return win_error(static_cast<unsigned long>(rc));
    }
    return size > 0 && (data[0] & 1u) != 0;
}

Status clear_switched_off_approval(const std::wstring& value) {
    const Result<bool> off = approval_switched_off(value);
    if (!off) {
        return off.error();
    }
    if (!off.value()) {
        return {};
    }
    const LONG rc = RegDeleteKeyValueW(HKEY_CURRENT_USER, approval_key, value.c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
        return win_error(static_cast<unsigned long>(rc));
    }
    return {};
}

} // namespace

Result<bool> autostart_is_enabled(const std::string& name) {
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, run_key, 0, KEY_QUERY_VALUE, &key);
    if (rc == ERROR_FILE_NOT_FOUND) {
        return false;
    }
    if (rc != ERROR_SUCCESS) {
        return win_error(static_cast<unsigned long>(rc));
    }
    const std::wstring value = widen(name);
    rc = RegQueryValueExW(key, value.c_str(), nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    if (rc == ERROR_FILE_NOT_FOUND) {
        return false;
    }
    if (rc != ERROR_SUCCESS) {
        return win_error(static_cast<unsigned long>(rc));
    }
    const Result<bool> off = approval_switched_off(value);
    if (!off) {
        return off.error();
    }
    return !off.value();
}

Status autostart_enable(const std::string& name, const std::string& executable) {
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, run_key, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &key, nullptr);
    if (rc != ERROR_SUCCESS) {
        return win_error(static_cast<unsigned long>(rc));
    }
    const std::wstring value = widen(name);
    const std::wstring data = L"\"" + widen(executable) + L"\"";
    rc = RegSetValueExW(key, value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                        static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) {
        return win_error(static_cast<unsigned long>(rc));
    }
    // A user's earlier "off" in the start-up settings would keep the new value from running.
    return clear_switched_off_approval(value);
}

Status autostart_disable(const std::string& name) {
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, run_key, 0, KEY_SET_VALUE, &key);
    if (rc == ERROR_FILE_NOT_FOUND) {
        return {};
    }
    if (rc != ERROR_SUCCESS) {
        return win_error(static_cast<unsigned long>(rc));
    }
    const std::wstring value = widen(name);
    rc = RegDeleteValueW(key, value.c_str());
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
        return win_error(static_cast<unsigned long>(rc));
    }
    return {};
}

Result<std::string> executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            return win_error(GetLastError());
        }
        if (n < buffer.size()) {
            buffer.resize(n);
            return narrow(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

Result<std::string> roaming_app_data() {
    wchar_t* path = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path);
    if (FAILED(hr) || path == nullptr) {
        if (path != nullptr) {
            CoTaskMemFree(path);
        }
        return win_error(static_cast<unsigned long>(hr));
    }
    std::string out = narrow(path);
    CoTaskMemFree(path);
    return out;
}

std::optional<Image> load_icon_resource(int id) {
    int width = GetSystemMetrics(SM_CXICON);
    int height = GetSystemMetrics(SM_CYICON);
    if (width < 1) {
        width = 32;
    }
    if (height < 1) {
        height = 32;
    }
    HANDLE handle = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, width,
                               height, LR_DEFAULTCOLOR);
    if (handle == nullptr) {
        return std::nullopt;
    }
    HICON icon = static_cast<HICON>(handle);
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) {
        DestroyIcon(icon);
        return std::nullopt;
    }
    std::optional<Image> result;
    HDC dc = GetDC(nullptr);
    std::vector<std::uint8_t> pixels;
    if (info.hbmColor != nullptr && read_bitmap(dc, info.hbmColor, width, height, pixels)) {
        bool has_alpha = false;
        for (std::size_t i = 3; i < pixels.size(); i += 4) {
            if (pixels[i] != 0) {
                has_alpha = true;
                break;
            }
        }
        bool ok = true;
        if (!has_alpha) {
            std::vector<std::uint8_t> mask;
            ok = info.hbmMask != nullptr && read_bitmap(dc, info.hbmMask, width, height, mask);
            for (std::size_t i = 0; ok && i < pixels.size(); i += 4) {
                pixels[i + 3] = mask[i] == 0 ? 255 : 0;
            }
        }
        if (ok) {
            for (std::size_t i = 0; i < pixels.size(); i += 4) {
                std::swap(pixels[i], pixels[i + 2]);
            }
            result = Image{width, height, std::move(pixels)};
        }
    }
    ReleaseDC(nullptr, dc);
    if (info.hbmColor != nullptr) {
        DeleteObject(info.hbmColor);
    }
    if (info.hbmMask != nullptr) {
        DeleteObject(info.hbmMask);
    }
    DestroyIcon(icon);
    return result;
}

Status set_taskbar_overlay(void* hwnd, const std::optional<Image>& image,
                           const std::string& description) {
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ITaskbarList3* taskbar = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ITaskbarList3, reinterpret_cast<void**>(&taskbar));
    Status status;
    if (FAILED(hr) || taskbar == nullptr) {
        status = win_error(static_cast<unsigned long>(hr));
    } else {
        hr = taskbar->HrInit();
        HICON icon = nullptr;
        if (SUCCEEDED(hr) && image) {
            icon = static_cast<HICON>(icon_from_image(*image));
            if (icon == nullptr) {
                hr = E_FAIL;
            }
        }
        if (SUCCEEDED(hr)) {
            const std::wstring text = widen(description);
            hr = taskbar->SetOverlayIcon(to_hwnd(hwnd), icon, image ? text.c_str() : nullptr);
        }
        if (icon != nullptr) {
            DestroyIcon(icon); // the taskbar keeps its own copy
        }
        if (FAILED(hr)) {
            status = win_error(static_cast<unsigned long>(hr));
        }
        taskbar->Release();
    }
    if (SUCCEEDED(init)) {
        CoUninitialize();
    }
    return status;
}

Status flash_taskbar(void* hwnd) {
    if (!IsWindow(to_hwnd(hwnd))) {
        return win_error(ERROR_INVALID_WINDOW_HANDLE);
    }
    FLASHWINFO info{};
    info.cbSize = sizeof(info);
    info.hwnd = to_hwnd(hwnd);
    info.dwFlags = FLASHW_TRAY;
    info.uCount = 4;
    info.dwTimeout = 0;
    FlashWindowEx(&info); // the result is the previous state, not a success flag
    return {};
}

Result<bool> window_visible(void* hwnd) {
    if (!IsWindow(to_hwnd(hwnd))) {
        return win_error(ERROR_INVALID_WINDOW_HANDLE);
    }
    return IsWindowVisible(to_hwnd(hwnd)) != FALSE;
}

long long shell_execute_open(const std::string& program, const std::string& parameters) {
    const std::wstring file = widen(program);
    const std::wstring params = widen(parameters);
    const HINSTANCE result =
        ShellExecuteW(nullptr, L"open", file.c_str(), params.empty() ? nullptr : params.c_str(),
                      nullptr, SW_SHOW);
    return static_cast<long long>(reinterpret_cast<INT_PTR>(result));
}

} // namespace ruvia::win
