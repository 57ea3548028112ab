#pragma once
// The taskbar side of a window, one implementation per OS (WindowOverlay_linux.cpp,
// WindowOverlay_win.cpp). Both run on the event-loop thread.

#include "core/Image.h"
#include "core/Result.h"

#include <QIcon>
#include <optional>

class QWidget;

namespace ruvia::platform {

/// Shows image as the overlay of window's taskbar entry, or removes it (nullopt). plain_icon
/// is the window's icon without overlay.
Status set_window_overlay(QWidget& window, const QIcon& plain_icon,
                          const std::optional<Image>& image);

/// Asks for the user's attention for window without bringing it forward.
Status request_window_attention(QWidget& window);

} // namespace ruvia::platform
