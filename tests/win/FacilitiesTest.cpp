#include "platform/qt/Facilities.h"
#include "Check.h"
#include "platform/ExternalUrl.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace ruvia;
using namespace ruvia::platform;

// The tray icon as the notifications see it: records what it was asked to show and keeps the
// click action of the last notification, as the notification area does.
class RecordingArea final : public NotificationArea {
  public:
    Status show_message(const Notification& n, std::function<void()> on_click) override {
        if (refuse) {
            return make_error("Acesso negado.");
        }
        titles.push_back(n.title);
        sounds.push_back(n.sound.value_or("-"));
        click = std::move(on_click);
        return Status::success();
    }
    bool refuse = false;
    std::vector<std::string> titles;
    std::vector<std::string> sounds;
    std::function<void()> click;
};

bool eventually(const std::atomic<int>& value, int expected) {
    for (int i = 0; i < 200 && value.load() != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return value.load() == expected;
}

// Notifications through the one tray icon: none before the tray exists, the area's own
// error passed on, and a click running the notification's action or else the handlers, off
// the thread that reports the click.
void notifications_use_the_tray_icon() {
    auto notes = make_notifications("RUVIA", "example.ruvia.desktop", std::nullopt);
    auto* tray_notes = dynamic_cast<TrayNotifications*>(notes.get());
    CHECK(tray_notes != nullptr);
    if (!tray_notes) {
        return;
    }
    const auto before = notes->show(Notification{"Antes do tabuleiro", {}, {"IM"}});
    CHECK(!before.ok() && before.error().text.find("RUVIA") != std::string::npos);

    auto area = std::make_shared<RecordingArea>();
    tray_notes->set_area(area);
    std::atomic<int> handled{0};
    std::atomic<bool> off_thread{false};
    const auto caller = std::this_thread::get_id();
    notes->add_activation_handler([&] {
        off_thread = std::this_thread::get_id() != caller;
        ++handled;
    });
    CHECK(notes->show(Notification{"Nova mensagem", std::string("Ol\xC3\xA1"), {"IM"}}).ok());
    CHECK(notes->show(Notification{"A actualizar o RUVIA", {}, std::nullopt}).ok());
    CHECK(area->titles == (std::vector<std::string>{"Nova mensagem", "A actualizar o RUVIA"}));
    CHECK(area->sounds == (std::vector<std::string>{"IM", "-"}));
    area->click();
    CHECK(eventually(handled, 1));
    CHECK(off_thread.load());

    std::atomic<int> own{0};
    CHECK(notes->show(Notification{"Com acção", {}, std::nullopt, [&own] { ++own; }}).ok());
    area->click();
    CHECK(eventually(own, 1));
    CHECK_EQ(handled.load(), 1);

    area->refuse = true;
    const auto refused = notes->show(Notification{"Recusada", {}, std::nullopt});
    CHECK(!refused.ok() && refused.error().text == "Acesso negado.");

    tray_notes->set_area(nullptr);
    CHECK(!notes->show(Notification{"Sem tabuleiro", {}, std::nullopt}).ok());
}

} // namespace

// The Windows facilities as the shell sees them through the platform interface.
int main() {
    using namespace ruvia::platform;
    auto autostart = make_autostart("RUVIA-facility-test", "example.ruvia.desktop", "");
    (void)autostart->disable();
    auto state = autostart->is_enabled();
    CHECK(state.ok() && !state.value());
    CHECK(autostart->enable().ok());
    state = autostart->is_enabled();
    CHECK(state.ok() && state.value());

    wchar_t data[1024] = {};
    DWORD size = sizeof(data);
    CHECK(RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                       L"RUVIA-facility-test", RRF_RT_REG_SZ, nullptr, data,
                       &size) == ERROR_SUCCESS);
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    CHECK(std::wstring(data) == L"\"" + std::wstring(exe) + L"\"");

    CHECK(autostart->disable().ok());
    state = autostart->is_enabled();
    CHECK(state.ok() && !state.value());

    auto paths = make_paths("example.ruvia.desktop");
    auto dir = paths->app_data_dir();
    CHECK(dir.ok() && dir.value().filename() == "example.ruvia.desktop");
    CHECK(dir.ok() && dir.value().parent_path().filename() == "Roaming");
    auto self = paths->executable_path();
    CHECK(self.ok() && self.value().extension() == ".exe");

    CHECK(may_hand_to_default_handler("https://example.org/"));
    CHECK(may_hand_to_default_handler("mailto:a@b.example"));
    CHECK(!may_hand_to_default_handler("file:///C:/Windows/System32/calc.exe"));
    CHECK(!may_hand_to_default_handler("FILE:///C:/x.bat"));
    notifications_use_the_tray_icon();
    return report("win_facilities");
}
