#include "platform/win/NotifyIcon.h"

#include "core/Names.h"
#include "platform/win/Win32.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <mmsystem.h>
#include <shellapi.h>
#include <windowsx.h>

#include <cstring>

namespace ruvia::win {

namespace {

constexpr UINT kCallbackMessage = WM_APP + 1;
constexpr UINT kIconId = 1;
constexpr const wchar_t* kWindowClass = L"RuviaNotifyIcon";

/// Copies text into a fixed field, cut before a character that does not fit whole.
template <std::size_t N> void copy_field(wchar_t (&field)[N], const std::wstring& text) {
    std::size_t n = std::min(text.size(), N - 1);
    if (n > 0 && n < text.size() && IS_HIGH_SURROGATE(text[n - 1])) {
        --n;
    }
    std::memcpy(field, text.data(), n * sizeof(wchar_t));
    field[n] = L'\0';
}

Error last_error(const char* what) {
    const DWORD code = GetLastError();
    if (code == 0) {
        return Error{std::string(what)};
    }
    return Error{std::string(what) + ": " + system_error_text(code)};
}

} // namespace

struct NotifyIcon::State {
    HWND window = nullptr;
    HICON icon = nullptr;
    std::wstring tooltip;
    OnEvent on_event;
    UINT taskbar_created = 0;
    bool added = false;
    bool removed = false; ///< taken out for good: a new notification area does not get it

    NOTIFYICONDATAW data(UINT flags) const {
        NOTIFYICONDATAW d{};
        d.cbSize = sizeof(d);
        d.hWnd = window;
        d.uID = kIconId;
        d.uFlags = flags;
        return d;
    }

    bool add_to_area() {
        NOTIFYICONDATAW d = data(NIF_ICON | NIF_MESSAGE | NIF_TIP | NIF_SHOWTIP);
        d.uCallbackMessage = kCallbackMessage;
        d.hIcon = icon;
        copy_field(d.szTip, tooltip);
        if (!Shell_NotifyIconW(NIM_ADD, &d)) {
            return false;
        }
        d.uVersion = NOTIFYICON_VERSION_4;
        Shell_NotifyIconW(NIM_SETVERSION, &d);
        added = true;
        return true;
    }

    void event(UINT message, WPARAM wparam) {
        if (!on_event) {
            return;
        }
        const int x = GET_X_LPARAM(wparam);
        const int y = GET_Y_LPARAM(wparam);
        switch (message) {
        case NIN_SELECT:
        case NIN_KEYSELECT:
            on_event(Event::LeftClick, x, y);
            break;
        case WM_CONTEXTMENU:
            // The menu that follows closes again when the user clicks elsewhere only if the
            // program is in the foreground.
            SetForegroundWindow(window);
            on_event(Event::RightClick, x, y);
            break;
        case WM_MBUTTONUP:
            on_event(Event::MiddleClick, x, y);
            break;
        case WM_LBUTTONDBLCLK:
            on_event(Event::DoubleClick, x, y);
            break;
        case NIN_BALLOONUSERCLICK:
            on_event(Event::MessageClicked, x, y);
            break;
        default:
            break;
        }
    }

    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* state = reinterpret_cast<State*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (state && message == kCallbackMessage && HIWORD(lparam) == kIconId) {
            state->event(LOWORD(lparam), wparam);
            return 0;
        }
        if (state && state->taskbar_created != 0 && message == state->taskbar_created &&
            !state->removed) {
            // Explorer started again: its notification area no longer holds the icon (the
            // delete only matters when the message came for another reason).
            NOTIFYICONDATAW d = state->data(0);
            Shell_NotifyIconW(NIM_DELETE, &d);
            state->added = false;
            state->add_to_area();
            return 0;
        }
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
};

NotifyIcon::NotifyIcon(std::unique_ptr<State> state) : state_(std::move(state)) {}

NotifyIcon::~NotifyIcon() {
    remove();
    if (state_->window) {
        SetWindowLongPtrW(state_->window, GWLP_USERDATA, 0);
        DestroyWindow(state_->window);
    }
    if (state_->icon) {
        DestroyIcon(state_->icon);
    }
}

Result<std::unique_ptr<NotifyIcon>> NotifyIcon::add(const Image& image, const std::string& tooltip,
                                                    OnEvent on_event) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof(cls);
    cls.lpfnWndProc = &State::procedure;
    cls.hInstance = instance;
    cls.lpszClassName = kWindowClass;
    if (!RegisterClassExW(&cls) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return last_error("the notification icon's window class cannot be registered");
    }
    auto state = std::make_unique<State>();
    state->tooltip = widen(tooltip);
    state->on_event = std::move(on_event);
    state->icon = static_cast<HICON>(icon_from_image(image));
    if (!state->icon) {
        return last_error("the notification icon's image cannot be made");
    }
    // A hidden top-level window, not a message-only one: only top-level windows hear that
    // Explorer has started again.
    const std::wstring window_name = widen(std::string(names::product));
    state->window = CreateWindowExW(0, kWindowClass, window_name.c_str(), WS_POPUP, 0, 0, 0, 0,
                                    nullptr, nullptr, instance, nullptr);
    if (!state->window) {
        DestroyIcon(state->icon);
        return last_error("the notification icon's window cannot be created");
    }
    SetWindowLongPtrW(state->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state.get()));
    state->taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
    std::unique_ptr<NotifyIcon> made(new NotifyIcon(std::move(state)));
    // Started at sign-in, the program may be quicker than Explorer: the icon then joins the
    // notification area when Explorer announces it (TaskbarCreated), and until then the
    // notifications fail with their own error.
    (void)made->state_->add_to_area();
    return made;
}

Status NotifyIcon::set_tooltip(const std::string& tooltip) {
    state_->tooltip = widen(tooltip);
    if (!state_->added) {
        return make_error("the icon is not in the notification area");
    }
    NOTIFYICONDATAW d = state_->data(NIF_TIP | NIF_SHOWTIP);
    copy_field(d.szTip, state_->tooltip);
    if (!Shell_NotifyIconW(NIM_MODIFY, &d)) {
        return last_error("the notification area refused the tooltip");
    }
    return {};
}

Status NotifyIcon::show_message(const std::string& title, const std::string& body, bool sound) {
    if (!state_->added) {
        return make_error("the icon is not in the notification area");
    }
    NOTIFYICONDATAW d = state_->data(NIF_INFO);
    copy_field(d.szInfoTitle, widen(title));
    // An empty text would take the notification away instead of showing one.
    copy_field(d.szInfo, body.empty() ? std::wstring(L" ") : widen(body));
    d.dwInfoFlags = NIIF_USER | NIIF_NOSOUND;
    if (!Shell_NotifyIconW(NIM_MODIFY, &d)) {
        return last_error("the notification area refused the notification");
    }
    if (sound) {
        // Asynchronous; where the user has no sound for instant messages nothing plays.
        PlaySoundW(L"Notification.IM", nullptr, SND_ALIAS | SND_ASYNC | SND_NODEFAULT);
    }
    return {};
}

void NotifyIcon::remove() {
    state_->removed = true;
    if (!state_->added) {
        return;
    }
    NOTIFYICONDATAW d = state_->data(0);
    Shell_NotifyIconW(NIM_DELETE, &d);
    state_->added = false;
}

void* NotifyIcon::window() const {
    return state_->window;
}

} // namespace ruvia::win
