#pragma once
// A small X11 client for tests on a display without a window manager: it lists top-level
// windows with their titles, sizes and map state, and plays the window manager's close button.

#include "support/X11Connection.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

namespace ruvia::test {

struct X11Window {
    std::uint32_t id = 0;
    QString title; ///< _NET_WM_NAME, else WM_NAME
    int x = 0;
    int y = 0;
    int width = 0; ///< inner size: without a window manager there is no frame
    int height = 0;
    bool mapped = false; ///< map state is viewable
    qint64 pid = 0;      ///< _NET_WM_PID, 0 when absent
    int min_width = 0;   ///< minimum size from WM_NORMAL_HINTS, 0 when not given
    int min_height = 0;
};

class X11Client final {
  public:
    explicit X11Client(const QString& display);
    X11Client(const X11Client&) = delete;
    X11Client& operator=(const X11Client&) = delete;

    bool connected() const;
    /// Children of the root window (top-level windows when no window manager reparents them).
    QList<X11Window> top_level_windows();
    /// Top-level windows whose title is exactly title, mapped or not.
    QList<X11Window> windows_titled(const QString& title);
    std::optional<X11Window> window(std::uint32_t id);
    /// Sends the ICCCM close request (a WM_PROTOCOLS ClientMessage carrying WM_DELETE_WINDOW),
    /// as a window manager does for the close button. False when the window does not take part
    /// in the protocol or the request could not be sent.
    bool request_close(std::uint32_t id);
    /// The window that owns a selection such as "_NET_SYSTEM_TRAY_S0", 0 when none.
    std::uint32_t selection_owner(const QString& selection);

  private:
    std::uint32_t atom(const char* name);
    QString text_property(std::uint32_t window, std::uint32_t property, std::uint32_t type);
    QList<std::uint32_t> atom_list_property(std::uint32_t window, std::uint32_t property);
    std::optional<X11Window> describe(std::uint32_t id);

    X11Connection x_;
};

} // namespace ruvia::test
