#include "platform/qt/WindowOverlay.h"

#include "core/Names.h"
#include "platform/win/Win32.h"

#include <QWidget>

namespace ruvia::platform {

// The taskbar button's own overlay slot (ITaskbarList3::SetOverlayIcon) and its flash
// (FlashWindowEx, FLASHW_TRAY, four times).
Status set_window_overlay(QWidget& window, const QIcon&, const std::optional<Image>& image) {
    auto* hwnd = reinterpret_cast<void*>(window.winId());
    return win::set_taskbar_overlay(hwnd, image,
                                    image ? std::string(names::product) : std::string());
}

Status request_window_attention(QWidget& window) {
    return win::flash_taskbar(reinterpret_cast<void*>(window.winId()));
}

} // namespace ruvia::platform
