#include "platform/qt/QtApp.h"

#include "core/Log.h"
#include "core/Names.h"
#include "platform/CreationRules.h"
#include "platform/LocalOrigin.h"
#include "platform/qt/BridgeBootstrap.h"
#include "platform/qt/EngineSwitches.h"
#include "platform/qt/LocalHostInterceptor.h"
#include "platform/qt/LocalSchemeHandler.h"
#include "platform/qt/LoopInvoker.h"
#include "platform/qt/QtImage.h"
#include "platform/qt/QtMenuItem.h"
#include "platform/qt/QtTray.h"
#include "platform/qt/QtWindow.h"
#include "platform/qt/ScriptString.h"
#include "platform/qt/WebPage.h"
#include "platform/qt/WebViewFeatures.h"
#include "platform/qt/WindowWidget.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLocale>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

namespace ruvia::platform {

namespace {

QString path_text(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

// Both are read while the first profile is made. Windows integrated sign-in answers only the
// organisation's hosts. The engine builds a page's accessibility tree once Qt's accessibility
// turns active, when a screen reader or another client appears (nothing is spent before); on
// Linux it listens for that only with the variable set, which Qt 6.4 leaves off and later
// versions take as on ("1") unless it says otherwise.
QWebEngineProfile* new_profile(const std::string& auth_server_allowlist, bool on_disk) {
    const ScopedEngineVariable accessibility("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
    std::optional<ScopedEngineSwitch> allowlist;
    if (!auth_server_allowlist.empty()) {
        allowlist.emplace(QStringLiteral("auth-server-allowlist"),
                          QString::fromStdString(auth_server_allowlist));
    }
    // A profile without a name keeps nothing on disk.
    return on_disk ? new QWebEngineProfile(QStringLiteral("ruvia")) : new QWebEngineProfile();
}

void keep_profile_under(QWebEngineProfile& profile, const std::filesystem::path& data_dir) {
    profile.setPersistentStoragePath(path_text(data_dir / "webview"));
    profile.setCachePath(path_text(data_dir / "webview" / "cache"));
    profile.setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    profile.setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
}

// The engine's own locale already follows the default (system) QLocale; the header lists the
// system's languages in order of preference. The "C" locale names no language.
void accept_system_languages(QWebEngineProfile& profile) {
    QStringList languages = QLocale::system().uiLanguages();
    languages.removeAll(QStringLiteral("C"));
    if (!languages.isEmpty()) {
        profile.setHttpAcceptLanguage(languages.join(QLatin1Char(',')));
    }
}

void serve_local_content(QWebEngineProfile& profile, const ContentLookup& content) {
    profile.installUrlSchemeHandler(
        QByteArray(local_scheme.data(), static_cast<qsizetype>(local_scheme.size())),
        new LocalSchemeHandler(content, &profile));
    profile.setUrlRequestInterceptor(new LocalHostInterceptor(&profile));
}

void insert_page_scripts(QWebEngineScriptCollection& scripts, const QString& channel_source,
                         const std::vector<std::string>& init_scripts) {
    scripts.insert(document_script(QStringLiteral("ruvia-webchannel"), channel_source));
    scripts.insert(document_script(QStringLiteral("ruvia-bootstrap"), bridge_bootstrap_script()));
    int n = 0;
    for (const std::string& source : init_scripts) {
        scripts.insert(document_script(QStringLiteral("ruvia-init-%1").arg(n++),
                                       QString::fromStdString(source)));
    }
}

} // namespace

QtApp::QtApp(Setup setup)
    : context_(std::move(setup.context)), command_handler_(std::move(setup.command_handler)),
      window_event_handler_(std::move(setup.window_event_handler)), state_(std::move(setup.state)),
      arguments_(std::move(setup.arguments)), http_factory_(std::move(setup.http_factory)),
      invoker_(std::make_shared<LoopInvoker>()) {
    if (context_.default_icon) {
        plain_icon_ = to_qicon(*context_.default_icon);
    }
}

QtApp::~QtApp() = default;

Status QtApp::start_web_engine() {
    QFile channel_script(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!channel_script.open(QIODevice::ReadOnly)) {
        return make_error("the web channel script is missing from Qt WebChannel");
    }
    const Result<std::filesystem::path> data_dir = paths().app_data_dir();
    // Without a data folder the pages still work, in a profile that keeps nothing on disk.
    if (!data_dir) {
        log_line("sem pasta de dados (" + data_dir.error().text +
                 "): nada do que as páginas guardam fica no disco");
    }
    QWebEngineProfile* profile = new_profile(context_.auth_server_allowlist, data_dir.ok());
    if (data_dir) {
        keep_profile_under(*profile, *data_dir);
    }
    accept_system_languages(*profile);
    serve_local_content(*profile, context_.content);
    insert_page_scripts(*profile->scripts(), QString::fromUtf8(channel_script.readAll()),
                        context_.init_scripts);
    install_profile_features(*profile,
                             profile_features(data_dir.ok() ? *data_dir : std::filesystem::path()));
    profile_ = profile;
    return Status::success();
}

ProfileFeatures QtApp::profile_features(const std::filesystem::path& data_dir) {
    ProfileFeatures features;
    features.is_own_origin = context_.is_own_origin;
    features.product_name = context_.product_name;
    features.notify = [this](const Notification& note) {
        if (notifications_) {
            (void)notifications_->show(note);
        }
    };
    features.withdraw = [this](const std::string& key) {
        if (notifications_) {
            notifications_->withdraw(key);
        }
    };
    features.show_main_window = [this] {
        if (std::shared_ptr<Window> main = window(names::main_window)) {
            (void)main->unminimize();
            (void)main->show();
            (void)main->set_focus();
        }
    };
    std::weak_ptr<LoopInvoker> invoker = invoker_;
    features.post = [invoker](std::function<void()> fn) {
        if (auto alive = invoker.lock()) {
            alive->post(std::move(fn));
        }
    };
    if (!data_dir.empty()) {
        features.choices_path = path_text(data_dir / "escolhas.json");
    }
    return features;
}

void QtApp::end_session() {
    if (ended_.exchange(true)) {
        return;
    }
    std::map<std::string, std::shared_ptr<QtWindow>, std::less<>> windows;
    std::map<std::string, std::shared_ptr<QtTray>, std::less<>> trays;
    {
        std::lock_guard lock(registry_mutex_);
        windows.swap(windows_);
        trays.swap(trays_);
    }
    if (auto* tray_notes = dynamic_cast<TrayNotifications*>(notifications_.get())) {
        tray_notes->set_area(nullptr);
    }
    for (auto& [id, tray] : trays) {
        tray->release();
    }
    for (auto& [label, window] : windows) {
        delete window->widget();
    }
    // Windows closed just before the end wait for their deferred deletion; every page must be
    // gone before its profile.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete profile_;
    profile_ = nullptr;
}

void QtApp::shutdown() {
    end_session();
    invoker_->stop();
}

// ---- windows ------------------------------------------------------------------------------

std::shared_ptr<Window> QtApp::window(std::string_view label) {
    std::lock_guard lock(registry_mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Window>> QtApp::windows() {
    std::lock_guard lock(registry_mutex_);
    std::vector<std::shared_ptr<Window>> all;
    all.reserve(windows_.size());
    for (const auto& [label, window] : windows_) {
        all.push_back(window);
    }
    return all;
}

Result<std::shared_ptr<Window>> QtApp::create_window(const WindowSpec& spec) {
    return invoker_->call<Result<std::shared_ptr<Window>>>(
        [this, &spec] { return build_window(spec); });
}

Result<std::shared_ptr<Window>> QtApp::build_window(const WindowSpec& spec) {
    if (ended_ || !profile_) {
        return not_running_error();
    }
    if (Status checked = check_window_spec(spec); !checked) {
        return checked.error();
    }
    const QUrl url(QString::fromStdString(spec.url), QUrl::StrictMode);
    auto handle = std::make_shared<QtWindow>(spec.label, invoker_, plain_icon_);
    {
        std::lock_guard lock(registry_mutex_);
        if (windows_.count(spec.label) != 0) {
            return window_exists_error(spec.label);
        }
        windows_.emplace(spec.label, handle);
    }
    auto* widget = new WindowWidget(
        handle, spec, profile_, [this](const Invocation& call) { return dispatch(call); },
        [this](QtWindow& w) { return close_requested(w); }, [this](QtWindow& w) { closed(w); });
    if (!plain_icon_.isNull()) {
        widget->setWindowIcon(plain_icon_);
    }
    handle->attach(widget);
    install_window_features(*widget, url);
    widget->page()->load(url);
    if (spec.visible) {
        widget->show();
    }
    return std::shared_ptr<Window>(handle);
}

bool QtApp::close_requested(QtWindow& window) {
    WindowEvent event;
    event.kind = WindowEvent::Kind::CloseRequested;
    event.tray_shown = QtTray::host_present();
    if (window_event_handler_) {
        window_event_handler_(window, event);
    }
    return event.prevent_close;
}

void QtApp::closed(QtWindow& window) {
    WindowWidget* widget = window.widget();
    {
        std::lock_guard lock(registry_mutex_);
        auto it = windows_.find(window.label());
        if (it != windows_.end() && it->second.get() == &window) {
            windows_.erase(it);
        }
    }
    if (!widget) {
        return;
    }
    std::weak_ptr<App> weak = weak_from_this();
    QObject::connect(widget, &QObject::destroyed, [weak, handle = widget->handle()] {
        auto app = std::static_pointer_cast<QtApp>(weak.lock());
        if (!app || app->ended_ || !app->window_event_handler_) {
            return;
        }
        WindowEvent event;
        event.kind = WindowEvent::Kind::Destroyed;
        app->window_event_handler_(*handle, event);
    });
    widget->deleteLater();
}

CommandReply QtApp::dispatch(const Invocation& call) {
    if (!command_handler_) {
        return no_command_handler_error(call.command);
    }
    return command_handler_(*this, call);
}

// ---- tray and menu ------------------------------------------------------------------------

Result<std::shared_ptr<MenuItem>> QtApp::create_menu_item(const MenuItemSpec& spec) {
    return invoker_->call<Result<std::shared_ptr<MenuItem>>>(
        [this, &spec]() -> Result<std::shared_ptr<MenuItem>> {
            if (ended_) {
                return not_running_error();
            }
            if (Status checked = check_menu_item_spec(spec); !checked) {
                return checked.error();
            }
            std::string id = spec.id;
            if (spec.kind == MenuItemSpec::Kind::Separator) {
                id = "separator-" + std::to_string(++separator_counter_);
            }
            return std::shared_ptr<MenuItem>(std::make_shared<QtMenuItem>(spec, id, invoker_));
        });
}

Result<std::shared_ptr<Tray>> QtApp::create_tray(const TraySpec& spec) {
    return invoker_->call<Result<std::shared_ptr<Tray>>>(
        [this, &spec]() -> Result<std::shared_ptr<Tray>> {
            if (ended_) {
                return not_running_error();
            }
            if (Status checked = check_tray_icon(spec.icon); !checked) {
                return checked.error();
            }
            for (const auto& item : spec.menu) {
                if (!dynamic_cast<QtMenuItem*>(item.get())) {
                    return foreign_menu_item_error();
                }
            }
            // Only this thread adds trays, so the identifier stays free while the icon is
            // built outside the lock (showing it may talk to the session bus).
            if (tray(spec.id)) {
                return tray_exists_error(spec.id);
            }
            auto made = std::make_shared<QtTray>(spec, *this, invoker_);
            if (!made->started()) {
                return made->started().error();
            }
            {
                std::lock_guard lock(registry_mutex_);
                trays_.emplace(spec.id, made);
            }
            // Where notifications need the tray icon, this is the one they use.
            if (auto* tray_notes = dynamic_cast<TrayNotifications*>(notifications_.get())) {
                tray_notes->set_area(made);
            }
            return std::shared_ptr<Tray>(made);
        });
}

std::shared_ptr<Tray> QtApp::tray(std::string_view id) {
    std::lock_guard lock(registry_mutex_);
    auto it = trays_.find(id);
    return it == trays_.end() ? nullptr : it->second;
}

// ---- loop and lifetime --------------------------------------------------------------------

void QtApp::post(std::function<void()> fn) {
    invoker_->post(std::move(fn));
}

bool QtApp::on_event_loop() const {
    return invoker_->on_loop();
}

void QtApp::exit(int status) {
    if (on_event_loop()) {
        QCoreApplication::exit(status);
        return;
    }
    invoker_->post([status] { QCoreApplication::exit(status); });
}

void QtApp::restart() {
    restart_requested_ = true;
    exit(0);
    if (on_event_loop()) {
        return; // the loop ends as soon as this handler returns
    }
    for (;;) {
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
}

void QtApp::cleanup_before_exit() {
    if (on_event_loop()) {
        // Nothing can wait for the loop's end here: what can go, goes now.
        end_session();
        return;
    }
    // The normal exit path, to its end, before the caller ends the process at once: the loop
    // ends, the windows close, the tray icons go, the web profile and then the engine are
    // released, which writes what the pages stored (cookies above all) to the data folder.
    handover_requested_ = true;
    const Status asked = invoker_->call<Status>([] {
        QCoreApplication::exit(0);
        return Status::success();
    });
    if (!asked) {
        return; // the loop has already ended
    }
    std::unique_lock lock(handover_mutex_);
    handover_done_.wait(lock, [this] { return handover_ready_; });
}

void QtApp::handover_ready() {
    std::lock_guard lock(handover_mutex_);
    handover_ready_ = true;
    handover_done_.notify_all();
}

std::shared_ptr<void> QtApp::managed(std::type_index type) {
    auto it = state_.find(type);
    return it == state_.end() ? nullptr : it->second;
}

// ---- facilities ---------------------------------------------------------------------------

Notifications& QtApp::notifications() {
    if (!notifications_) {
        missing_facility("notification");
    }
    return *notifications_;
}

Autostart& QtApp::autostart() {
    if (!autostart_) {
        missing_facility("autostart");
    }
    return *autostart_;
}

Opener& QtApp::opener() {
    if (!opener_) {
        missing_facility("opener");
    }
    return *opener_;
}

Paths& QtApp::paths() {
    if (!paths_) {
        missing_facility("path");
    }
    return *paths_;
}

Http& QtApp::http() {
    std::call_once(http_once_, [this] {
        if (!http_ && http_factory_) {
            http_ = http_factory_();
        }
    });
    if (!http_) {
        missing_facility("HTTP");
    }
    return *http_;
}

} // namespace ruvia::platform
