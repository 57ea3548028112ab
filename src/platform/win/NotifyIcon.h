#pragma once
// The program's icon in the notification area (Shell_NotifyIconW), and the notifications it
// shows: the system turns the icon's balloon into a toast. The header names no OS type.

#include "core/Image.h"
#include "core/Result.h"

#include <functional>
#include <memory>
#include <string>

namespace ruvia::win {

class NotifyIcon final {
  public:
    enum class Event { LeftClick, RightClick, MiddleClick, DoubleClick, MessageClicked };
    /// x, y: the pointer in screen coordinates when the event happened.
    using OnEvent = std::function<void(Event event, int x, int y)>;

    /// Adds the icon; on_event runs on the calling thread, which must run a message loop.
    /// Fails only when the icon's window or image cannot be made: a notification area that
    /// is not there yet gets the icon as soon as Explorer announces it.
    static Result<std::unique_ptr<NotifyIcon>> add(const Image& image, const std::string& tooltip,
                                                   OnEvent on_event);
    ~NotifyIcon();
    NotifyIcon(const NotifyIcon&) = delete;
    NotifyIcon& operator=(const NotifyIcon&) = delete;

    Status set_tooltip(const std::string& tooltip);
    /// Shows a notification through this icon. The system's own sound is always off; with
    /// sound the instant-message sound (alias "Notification.IM") plays instead. Fails with the
    /// system's text when the notification area refuses it.
    Status show_message(const std::string& title, const std::string& body, bool sound);
    /// Takes the icon out of the notification area (also done on destruction).
    void remove();

    /// The hidden window that receives the icon's messages (an HWND).
    void* window() const;

    struct State;

  private:
    explicit NotifyIcon(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace ruvia::win
