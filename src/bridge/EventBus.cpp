#include "bridge/EventBus.h"

#include "bridge/PageJson.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

namespace ruvia::bridge {

std::uint64_t EventBus::listen(const std::string& window_label, const std::string& event) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = next_id_++;
    listeners_[window_label].emplace(id, event);
    return id;
}

void EventBus::unlisten(const std::string& window_label, std::uint64_t id) {
    std::lock_guard lock(mutex_);
    const auto it = listeners_.find(window_label);
    if (it == listeners_.end()) {
        return;
    }
    it->second.erase(id);
    if (it->second.empty()) {
        listeners_.erase(it);
    }
}

void EventBus::emit(platform::App& app, const std::string& event, const std::string& payload_json) {
    deliver(app, event, payload_json, nullptr);
}

void EventBus::emit_to(platform::App& app, const std::string& target_label,
                       const std::string& event, const std::string& payload_json) {
    deliver(app, event, payload_json, &target_label);
}

void EventBus::forget_window(const std::string& window_label) {
    std::lock_guard lock(mutex_);
    listeners_.erase(window_label);
}

std::size_t EventBus::listener_count(const std::string& window_label) const {
    std::lock_guard lock(mutex_);
    const auto it = listeners_.find(window_label);
    return it == listeners_.end() ? 0 : it->second.size();
}

std::string EventBus::delivery_message(const std::string& event, const std::string& payload_json,
                                       const std::vector<std::uint64_t>& ids) {
    // The payload is re-serialised by the JSON writer, never spliced in as received, and the
    // message reaches the page as JSON text that the page parses: an object literal would
    // drop a "__proto__" key (it sets the prototype instead), JSON.parse keeps it as an own key.
    auto payload = parse_page_json(payload_json);
    return "{\"event\":" + page_json_text(nlohmann::json(event)) +
           ",\"ids\":" + nlohmann::json(ids).dump() +
           ",\"payload\":" + (payload ? page_json_text(payload.value()) : std::string("null")) +
           "}";
}

bool EventBus::valid_event_name(std::string_view event) {
    return !event.empty() && std::all_of(event.begin(), event.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '/' || c == ':' || c == '_';
    });
}

void EventBus::deliver(platform::App& app, const std::string& event,
                       const std::string& payload_json, const std::string* only_label) {
    std::vector<std::pair<std::string, std::vector<std::uint64_t>>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [label, ids] : listeners_) {
            if (only_label && label != *only_label) {
                continue;
            }
            std::vector<std::uint64_t> matching;
            for (const auto& [id, name] : ids) {
                if (name == event) {
                    matching.push_back(id);
                }
            }
            if (!matching.empty()) {
                targets.emplace_back(label, std::move(matching));
            }
        }
    }
    for (const auto& [label, ids] : targets) {
        const auto window = app.window(label);
        if (!window) {
            forget_window(label);
            continue;
        }
        (void)window->call_page_hook(std::string(delivery_hook),
                                     delivery_message(event, payload_json, ids));
    }
}

} // namespace ruvia::bridge
