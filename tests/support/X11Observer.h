#pragma once
// What a taskbar reads from a top-level X11 window besides its title: the icon it shows
// (_NET_WM_ICON), and the attention requests the window sends to the window manager
// (_NET_WM_STATE_DEMANDS_ATTENTION messages to the root window, or the urgency hint). It can
// also take the input focus away from the window, as clicking another application does.

#include "support/X11Connection.h"

#include <QImage>
#include <QList>
#include <QString>

#include <cstdint>

namespace ruvia::test {

class X11Observer final {
  public:
    explicit X11Observer(const QString& display);
    X11Observer(const X11Observer&) = delete;
    X11Observer& operator=(const X11Observer&) = delete;

    bool connected() const;

    /// The largest image of the window's _NET_WM_ICON, null when it has none.
    QImage icon(std::uint32_t window);
    /// Attention requests for window seen since the last call: _NET_WM_STATE "add"
    /// DEMANDS_ATTENTION messages, and the urgency hint turning on.
    int take_attention_requests(std::uint32_t window);
    /// Maps a small window of this client and gives it the input focus.
    bool focus_own_window();
    /// The window with the input focus.
    std::uint32_t input_focus();

  private:
    std::uint32_t atom(const char* name);
    bool urgent(std::uint32_t window);
    void read_events(std::uint32_t window);

    X11Connection x_;
    std::uint32_t own_window_ = 0;
    std::uint32_t net_wm_state_ = 0;
    std::uint32_t demands_attention_ = 0;
    int requests_ = 0;
    bool was_urgent_ = false;
};

} // namespace ruvia::test
