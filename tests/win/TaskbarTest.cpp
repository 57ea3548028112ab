#include "Check.h"
#include "platform/win/Win32.h"

#include <windows.h>

#include <vector>

// Overlay, flash and the visibility flag on a real top-level window.
int main() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"RuviaTaskbarTest";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"RUVIA", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 640, 480, nullptr, nullptr, wc.hInstance, nullptr);
    CHECK(hwnd != nullptr);
    ShowWindow(hwnd, SW_SHOW);

    ruvia::Image badge{32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 0)};
    for (std::size_t i = 0; i < badge.rgba.size(); i += 4) {
        badge.rgba[i] = 220;
        badge.rgba[i + 1] = 38;
        badge.rgba[i + 2] = 38;
        badge.rgba[i + 3] = 255;
    }
    const auto set = ruvia::win::set_taskbar_overlay(hwnd, badge, "3 por ler");
    if (!set.ok()) {
        std::fprintf(stderr, "overlay: %s\n", set.error().text.c_str());
    }
    CHECK(set.ok());
    CHECK(ruvia::win::set_taskbar_overlay(hwnd, std::nullopt, "").ok());
    // Pixels short of the badge's size are refused, never read past their end.
    ruvia::Image short_badge = badge;
    short_badge.rgba.resize(badge.rgba.size() - 4);
    CHECK(!ruvia::win::set_taskbar_overlay(hwnd, short_badge, "3 por ler").ok());
    CHECK(ruvia::win::flash_taskbar(hwnd).ok());

    auto visible = ruvia::win::window_visible(hwnd);
    CHECK(visible.ok() && visible.value());
    // A minimised window keeps its visibility flag.
    ShowWindow(hwnd, SW_MINIMIZE);
    visible = ruvia::win::window_visible(hwnd);
    CHECK(visible.ok() && visible.value());
    ShowWindow(hwnd, SW_HIDE);
    visible = ruvia::win::window_visible(hwnd);
    CHECK(visible.ok() && !visible.value());

    DestroyWindow(hwnd);
    CHECK(!ruvia::win::window_visible(hwnd).ok());
    CHECK(!ruvia::win::flash_taskbar(hwnd).ok());
    return report("win_taskbar");
}
