#pragma once

#include "platform/Platform.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace ruvia::bridge {

/// The shell's event bus between pages (and the shell's own code). A page listens to an event
/// by name and gets a listener id; an emitted event reaches every listener of that name, or
/// only those of one target window. Listeners are kept per window label. Delivery calls the
/// page's delivery hook (`delivery_hook`) in each listening window with a message of the event
/// name, its JSON payload and the ids of that window's listeners. A window that is gone loses
/// its listeners: when the shell reports it (forget_window) or when delivery finds it missing.
/// Thread-safe; no lock is held while a window is called.
class EventBus final {
  public:
    /// The page-side function a delivery calls, defined by the global script interface.
    static constexpr std::string_view delivery_hook = "__RUVIA_DELIVER_EVENT__";

    /// Registers a listener of window_label for event; returns its id (unique in the process).
    std::uint64_t listen(const std::string& window_label, const std::string& event);
    /// Removes a listener of this window; ids of other windows are left alone.
    void unlisten(const std::string& window_label, std::uint64_t id);
    /// Sends event with payload (JSON text) to every listener.
    void emit(platform::App& app, const std::string& event, const std::string& payload_json);
    /// Sends event to the listeners of one window only.
    void emit_to(platform::App& app, const std::string& target_label, const std::string& event,
                 const std::string& payload_json);
    /// Drops every listener of a window that is gone.
    void forget_window(const std::string& window_label);

    std::size_t listener_count(const std::string& window_label) const;

    /// The message (JSON text) that delivers an event to some listeners of one page.
    static std::string delivery_message(const std::string& event, const std::string& payload_json,
                                        const std::vector<std::uint64_t>& ids);

    /// True for a usable event name: non-empty, letters, digits, '-', '/', ':' and '_'.
    static bool valid_event_name(std::string_view event);

  private:
    void deliver(platform::App& app, const std::string& event, const std::string& payload_json,
                 const std::string* only_label);

    mutable std::mutex mutex_;
    std::uint64_t next_id_ = 1;
    /// window label -> listener id -> event name
    std::map<std::string, std::map<std::uint64_t, std::string>, std::less<>> listeners_;
};

} // namespace ruvia::bridge
