#include "platform/win/NotifyIcon.h"
#include "Check.h"

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

using ruvia::win::NotifyIcon;

// The one notification-area icon: added, its tooltip and notifications, the events the system
// sends for it (sent here as the notification area sends them), and its removal.
int main() {
    ruvia::Image image{16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 200)};
    std::vector<NotifyIcon::Event> events;
    auto made = NotifyIcon::add(image, "RUVIA",
                                [&events](NotifyIcon::Event e, int, int) { events.push_back(e); });
    if (!made.ok()) {
        std::fprintf(stderr, "add: %s\n", made.error().text.c_str());
        CHECK(made.ok());
        return report("win_notify_icon");
    }
    NotifyIcon& icon = *made.value();
    CHECK(icon.set_tooltip("RUVIA \xC2\xB7 3 por ler").ok());

    // Title only, with and without the sound, and texts longer than the system's fields.
    const std::string long_text(400, 'x');
    for (const auto& [title, body, sound] :
         {std::tuple<std::string, std::string, bool>{"A actualizar o RUVIA", "", false},
          {"Nova mensagem", "Ol\xC3\xA1", true},
          {long_text, long_text + "\xF0\x9F\x98\x80", false}}) {
        const auto shown = icon.show_message(title, body, sound);
        if (!shown.ok()) {
            std::fprintf(stderr, "show_message: %s\n", shown.error().text.c_str());
        }
        CHECK(shown.ok());
    }

    auto* hwnd = static_cast<HWND>(icon.window());
    struct Case {
        UINT message;
        NotifyIcon::Event event;
    };
    for (const Case c : {Case{NIN_SELECT, NotifyIcon::Event::LeftClick},
                         Case{WM_CONTEXTMENU, NotifyIcon::Event::RightClick},
                         Case{WM_MBUTTONUP, NotifyIcon::Event::MiddleClick},
                         Case{WM_LBUTTONDBLCLK, NotifyIcon::Event::DoubleClick},
                         Case{NIN_BALLOONUSERCLICK, NotifyIcon::Event::MessageClicked}}) {
        events.clear();
        SendMessageW(hwnd, WM_APP + 1, MAKEWPARAM(10, 20), MAKELPARAM(c.message, 1));
        CHECK(events.size() == 1 && events.front() == c.event);
    }
    // Pointer movement and another icon's messages are not events of this one.
    events.clear();
    SendMessageW(hwnd, WM_APP + 1, 0, MAKELPARAM(WM_MOUSEMOVE, 1));
    SendMessageW(hwnd, WM_APP + 1, 0, MAKELPARAM(NIN_BALLOONUSERCLICK, 2));
    CHECK(events.empty());

    // Explorer starting again: the icon comes back and still shows notifications.
    SendMessageW(hwnd, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    CHECK(icon.show_message("RUVIA", "de volta", false).ok());

    // Taken out (the program is ending): it stays out, also when Explorer starts again.
    icon.remove();
    SendMessageW(hwnd, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    const auto after = icon.show_message("RUVIA", "sem icone", false);
    CHECK(!after.ok() && !after.error().text.empty());
    CHECK(!icon.set_tooltip("RUVIA").ok());
    return report("win_notify_icon");
}
