#pragma once
// The desktop-shell platform as the rest of the program sees it: an application handle,
// web-view windows found by label, a tray with its menu, and the facilities (notifications,
// autostart, link opener, paths, HTTP). It speaks the program's domain, not Qt: nothing here
// names a widget, a web-engine page or an OS handle. One real implementation lives in qt/
// (with per-OS files beside it), and fake/ records every call for unit tests.
//
// Threads: every window, tray and menu operation may be requested from any thread; the
// implementation forwards it to the event-loop thread and, where an answer is needed, waits
// for it (never from the event loop itself, which it serves directly).

#include "core/Image.h"
#include "core/Result.h"

#include <any>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace ruvia::platform {

class App;
class Window;
class Tray;
using AppHandle = std::shared_ptr<App>;

// ---- windows ------------------------------------------------------------------------------

/// A page's request to go somewhere, with what the engine tells about where it came from.
struct PageRequest {
    std::string url;
    /// A user action in the page (a click, a key) led to it. Without one the engine only asks
    /// for addresses it can load itself; other schemes reach a handler only after an action.
    bool user_action = true;
    /// It came from a frame whose origin differs from the window's page (an embedded widget).
    bool from_other_origin_frame = false;
};

/// Called before a window's top-level page navigates (links, scripts, form posts, redirects).
/// Returning false cancels the navigation. Runs on the event loop.
using NavigationHandler = std::function<bool(Window& window, const PageRequest& request)>;
/// Called when a page asks for a new window (a link with a target, window.open). The engine's
/// own popup is always denied; the handler decides what happens instead. Runs on the event loop.
using NewWindowHandler = std::function<void(Window& window, const PageRequest& request)>;

/// The navigation and new-window handlers that a window carries; each may be empty.
struct WindowHandlers {
    NavigationHandler on_navigation;
    NewWindowHandler on_new_window;
};

struct WindowSpec {
    std::string label;
    std::string url; ///< first address the window loads
    std::string title;
    int width = 0; ///< inner size, logical pixels
    int height = 0;
    int min_width = 0; ///< minimum inner size, logical pixels
    int min_height = 0;
    bool visible = true;
    NavigationHandler on_navigation;
    NewWindowHandler on_new_window;
};

struct WindowEvent {
    enum class Kind { CloseRequested, Destroyed };
    Kind kind = Kind::CloseRequested;
    /// For CloseRequested: set to true by the handler to keep the window open.
    bool prevent_close = false;
    /// For CloseRequested: whether the desktop shows the program's tray icon now. Without it
    /// a hidden window has no way back but starting the program again.
    bool tray_shown = true;
};
using WindowEventHandler = std::function<void(Window& window, WindowEvent& event)>;

/// A web-view window. A handle stays valid after the window is gone; operations then fail.
class Window {
  public:
    virtual ~Window() = default;
    virtual std::string label() const = 0;
    virtual Status show() = 0;
    virtual Status hide() = 0;
    virtual Status unminimize() = 0;
    virtual Status minimize() = 0;
    virtual Status set_focus() = 0;
    virtual Status set_title(const std::string& title) = 0;
    /// The system's visibility flag (a minimised window still counts as visible).
    virtual Result<bool> is_visible() = 0;
    virtual Result<bool> is_focused() = 0;
    /// Sets the taskbar overlay image, or removes it with nullopt.
    virtual Status set_overlay(const std::optional<Image>& image) = 0;
    /// Asks for the user's attention (informational: the window is not brought forward).
    virtual Status request_attention() = 0;
    /// Evaluates script in the window's top-level page; no result is awaited.
    virtual Status eval(const std::string& script) = 0;
    /// eval, but only while the top-level page is of the shell's own origins (the application
    /// context's test, a blob judged by the origin that made it); fails without evaluating
    /// otherwise. The test and the evaluation happen in one step on the event loop.
    virtual Status eval_in_own_page(const std::string& script) = 0;
    /// Calls the top-level page's function window[hook] with one value, given as JSON text
    /// that the page parses, by the page's command channel: unlike eval, nothing is compiled
    /// for it in the page, so a stream of calls leaves no scripts behind. Nothing happens in a
    /// page without that function or without the channel; no result is awaited.
    virtual Status call_page_hook(const std::string& hook, const std::string& argument_json) = 0;
};

// ---- tray and menu ------------------------------------------------------------------------

struct MenuItemSpec {
    enum class Kind { Plain, Check, Separator };
    Kind kind = Kind::Plain;
    std::string id; ///< compared exactly; separators get a platform-assigned one
    std::string label;
    bool enabled = true;
    bool checked = false;
};

class MenuItem {
  public:
    virtual ~MenuItem() = default;
    virtual std::string id() const = 0;
    virtual Status set_checked(bool checked) = 0;
};

struct TrayEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave };
    enum class Button { Left, Right, Middle };
    enum class State { Up, Down };
    Kind kind = Kind::Click;
    Button button = Button::Left;
    State state = State::Up;
};

using MenuHandler = std::function<void(App& app, const std::string& item_id)>;
using TrayEventHandler = std::function<void(Tray& tray, const TrayEvent& event)>;

struct TraySpec {
    std::string id;
    Image icon;
    std::string tooltip;
    std::vector<std::shared_ptr<MenuItem>> menu;
    bool menu_on_left_click = false;
    MenuHandler on_menu;
    TrayEventHandler on_event;
};

class Tray {
  public:
    virtual ~Tray() = default;
    virtual std::string id() const = 0;
    virtual Status set_tooltip(const std::string& text) = 0;
};

// ---- facilities ---------------------------------------------------------------------------

struct Notification {
    std::string title;
    std::optional<std::string> body;
    std::optional<std::string> sound; ///< "IM": the instant-message sound
    /// When set, a click on this notification runs this (on the facility's worker thread)
    /// instead of the activation handlers.
    std::function<void()> on_activate{};
    /// Shown instead of the application's icon where the desktop shows one.
    std::optional<Image> image{};
    /// Names the notification for withdraw(); empty: it cannot be withdrawn.
    std::string key{};
};

class Notifications {
  public:
    virtual ~Notifications() = default;
    virtual Status show(const Notification& notification) = 0;
    /// Handlers are called with no arguments, on the facility's own worker thread, when the
    /// user activates a notification this process showed. The list has its own lock.
    virtual void add_activation_handler(std::function<void()> handler) = 0;
    /// Removes the notification shown with this key, where the desktop allows it (some only
    /// let notifications expire); nothing happens for an unknown key.
    virtual void withdraw(const std::string& key) { (void)key; }
};

/// Per-user start at sign-in: the product name and the full executable path, no arguments.
class Autostart {
  public:
    virtual ~Autostart() = default;
    virtual Result<bool> is_enabled() = 0;
    virtual Status enable() = 0;
    virtual Status disable() = 0;
};

/// Hands a URL text to the system's default handler; returns at once, outcome ignored.
class Opener {
  public:
    virtual ~Opener() = default;
    virtual void open_url(const std::string& url) = 0;
};

class Paths {
  public:
    virtual ~Paths() = default;
    /// Windows: roaming application data + identifier; Linux: XDG data home + identifier.
    virtual Result<std::filesystem::path> app_data_dir() = 0;
    virtual Result<std::filesystem::path> executable_path() = 0;
    virtual std::filesystem::path temp_dir() = 0;
};

struct HttpRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    bool accept_invalid_certs = false;
    bool accept_invalid_hostnames = false;
    /// False: the body goes only to on_chunk and HttpResponse::body stays empty, so that a
    /// large download is held once, by the caller.
    bool collect_body = true;
    /// When set, called once with the status and the headers, before the first chunk.
    std::function<void(int status, const std::vector<std::pair<std::string, std::string>>& headers)>
        on_head;
    /// Bounds of the transfer, each off at zero: a body announced or received above
    /// max_body_bytes, no byte for stall_timeout (also while waiting for the answer), or a
    /// transfer longer than total_timeout ends it with an error. The answer's head (status
    /// line, fields, interim answers, chunk trailers) must arrive whole within stall_timeout
    /// of the request: its bytes do not count as progress.
    std::uint64_t max_body_bytes = 0;
    std::chrono::milliseconds stall_timeout{0};
    std::chrono::milliseconds total_timeout{0};
    /// The rate rule, off while either is zero: once the body has run for rate_window, fewer
    /// than min_window_bytes in the last rate_window end the transfer.
    std::uint64_t min_window_bytes = 0;
    std::chrono::milliseconds rate_window{0};
    /// The head of every answer (a redirect's too) is refused beyond these; never off.
    std::size_t max_head_bytes = std::size_t{64} << 10;
    std::size_t max_head_fields = 100;
};

struct HttpResponse {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers; ///< names as sent
    std::string body;
};

/// HTTP client of the update requests on the shell's shared asynchronous runtime. Called from
/// a worker thread, it blocks that thread (never the event loop) until the transfer ends. It
/// speaks HTTP/1.1, one request per connection, asks for no content coding, and follows at most
/// 10 redirects, never from https to another scheme.
class Http {
  public:
    virtual ~Http() = default;
    /// on_chunk, when given, sees each body chunk as it arrives (the body is still collected).
    /// An exception thrown by on_head or on_chunk (an allocation failure) ends the transfer
    /// with an error; it never reaches the runtime.
    virtual Result<HttpResponse>
    get(const HttpRequest& request,
        const std::function<void(std::string_view chunk)>& on_chunk = {}) = 0;
};

/// Hands a verified update to the system, the way this system replaces a program. One
/// implementation per OS; the other system's operation fails.
class InstallerLauncher {
  public:
    virtual ~InstallerLauncher() = default;
    /// Windows: starts program with the parameters (UTF-8) like ShellExecuteW(nullptr, "open",
    /// program, parameters, nullptr, SW_SHOW). Success means the installer started; the error
    /// carries the text for the ShellExecuteW result.
    virtual Status start_installer(const std::string& program, const std::string& parameters) = 0;
    /// Linux: staged (a complete, flushed file beside target) takes target's place; the previous
    /// file is kept beside it while the new program, started again by App::restart, is on
    /// probation: it must claim its single instance within answer_within and remove the
    /// previous file itself (its probation passed) within confirm_within. If it ends, or does
    /// neither in time, it is ended and the previous file is put back and started instead;
    /// unless it had claimed its instance and ended on its user's quit: quit_by_user, asked
    /// when it has ended before passing, then says so (and has done what passing does).
    virtual Status replace_program(const std::filesystem::path& staged,
                                   const std::filesystem::path& target,
                                   std::chrono::milliseconds answer_within,
                                   std::chrono::milliseconds confirm_within,
                                   std::function<bool()> quit_by_user) = 0;
};

// ---- host commands ------------------------------------------------------------------------

/// One call from a page, with the facts the platform holds itself: the calling window's
/// label and its top-level page address at the moment of the call.
struct Invocation {
    std::string window_label;
    std::string page_url;
    bool main_frame = true;
    std::string command;
    /// The JSON text the page produced for its arguments; nullopt when it sent none.
    std::optional<std::string> args_json;
    /// True when the page passed raw bytes (ArrayBuffer, typed array) instead of an object.
    bool bytes_payload = false;
};

/// The JSON text of the result, or the rejection text.
using CommandReply = Result<std::string>;
using CommandHandler = std::function<CommandReply(App& app, const Invocation& call)>;

// ---- the application ----------------------------------------------------------------------

/// The running application. Cheap to share: every callback and thread holds its own
/// AppHandle.
class App : public std::enable_shared_from_this<App> {
  public:
    virtual ~App() = default;

    virtual std::shared_ptr<Window> window(std::string_view label) = 0;
    virtual std::vector<std::shared_ptr<Window>> windows() = 0;
    /// Builds a window; from another thread it blocks until the event loop has built it.
    virtual Result<std::shared_ptr<Window>> create_window(const WindowSpec& spec) = 0;

    virtual Result<std::shared_ptr<MenuItem>> create_menu_item(const MenuItemSpec& spec) = 0;
    virtual Result<std::shared_ptr<Tray>> create_tray(const TraySpec& spec) = 0;
    virtual std::shared_ptr<Tray> tray(std::string_view id) = 0;

    /// Runs fn on the event-loop thread (queued, also when called from it).
    virtual void post(std::function<void()> fn) = 0;
    virtual bool on_event_loop() const = 0;
    /// Ends the event loop; the process exits with status.
    virtual void exit(int status) = 0;
    /// Leaves the event loop through the normal exit path and starts the executable again
    /// with the same arguments. The calling thread (not the event loop) does not continue.
    virtual void restart() = 0;
    /// The shell's clean-up before the process ends; safe from any thread.
    virtual void cleanup_before_exit() = 0;
    /// The process's command-line arguments without the program path.
    virtual std::vector<std::string> arguments() const = 0;

    virtual Notifications& notifications() = 0;
    virtual Autostart& autostart() = 0;
    virtual Opener& opener() = 0;
    virtual Paths& paths() = 0;
    virtual Http& http() = 0;
    virtual InstallerLauncher& installer() = 0;

    /// Managed state: one value per type, registered at start.
    template <class T> std::shared_ptr<T> state() {
        auto p = managed(std::type_index(typeid(T)));
        return std::static_pointer_cast<T>(p);
    }

  protected:
    virtual std::shared_ptr<void> managed(std::type_index type) = 0;
};

// ---- building and running -----------------------------------------------------------------

/// Local content served under the shell's own origin.
struct Content {
    std::string mime_type;
    std::string bytes;
};
using ContentLookup = std::function<std::optional<Content>(std::string_view path)>;

using SecondInstanceHandler =
    std::function<void(App& app, const std::vector<std::string>& args, const std::string& cwd)>;
using SetupStep = std::function<Status(const AppHandle& app)>;

/// What the platform needs of the application context to build the application.
struct PlatformContext {
    std::string app_identifier;
    std::string product_name;
    std::vector<std::string> init_scripts; ///< injected at document creation into every page
    ContentLookup content;
    std::optional<Image> default_icon;
    /// Whether an address belongs to the shell's own origins (its local content and the
    /// server's origin): only those may download, ask for permissions or go full screen.
    /// Unset: nothing is ours.
    std::function<bool(const std::string& url)> is_own_origin{};
    /// PEM certificates the updater's HTTP client trusts besides the system's (a build setting,
    /// empty in the product).
    std::string updater_extra_ca_pem{};
    /// The hosts that may use Windows integrated sign-in without a question, in the web
    /// engine's allow-list form; empty: none.
    std::string auth_server_allowlist{};
    /// The AppImage file this copy runs from (absolute), when the copy is one; empty
    /// otherwise. Start at sign-in and the restart after an update start this file.
    std::string appimage_file{};
};

/// The running application, once built: run() runs the event loop and returns the exit status.
class Application {
  public:
    virtual ~Application() = default;
    virtual AppHandle handle() = 0;
    virtual int run() = 0;
};

/// Collects the registrations of the run function, in order, then builds the application.
/// A second instance is detected in build(): it hands over and the result says so.
class Builder {
  public:
    virtual ~Builder() = default;
    virtual void add_single_instance(SecondInstanceHandler on_second_instance) = 0;
    virtual void add_notifications() = 0;
    virtual void add_opener() = 0;
    virtual void add_updater() = 0;
    virtual void add_autostart() = 0;
    virtual void manage(std::type_index type, std::shared_ptr<void> value) = 0;
    virtual void set_command_handler(CommandHandler handler) = 0;
    virtual void set_setup(SetupStep setup) = 0;
    virtual void set_window_event_handler(WindowEventHandler handler) = 0;

    struct Built {
        std::unique_ptr<Application> application; ///< null when this process handed over
    };
    virtual Result<Built> build(PlatformContext context) = 0;
};

} // namespace ruvia::platform
