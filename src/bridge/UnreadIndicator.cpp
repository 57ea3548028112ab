#include "bridge/UnreadIndicator.h"
#include "platform/ImageDecode.h"

#include "shell/Windows.h"

namespace ruvia::bridge {

namespace {

constexpr std::string_view product = "RUVIA";
constexpr std::string_view tray_id = "ruvia";

} // namespace

UnreadIndicator::UnreadIndicator(std::vector<std::uint8_t> unread_badge_png) {
    if (auto decoded = platform::decode_image(unread_badge_png)) {
        unread_badge_ = std::move(decoded.value());
    }
}

const std::optional<Image>&
UnreadIndicator::page_badge(const std::vector<std::uint8_t>& bytes) const {
    if (!page_badge_known_ || bytes != page_badge_bytes_) {
        page_badge_image_.reset();
        // Bounded before decoding: a few kilobytes may declare a huge picture.
        if (auto decoded = platform::decode_image(bytes, badge_image_bounds)) {
            page_badge_image_ = std::move(decoded.value());
        }
        page_badge_bytes_ = bytes;
        page_badge_known_ = true;
    }
    return page_badge_image_;
}

std::string UnreadIndicator::tooltip_text(std::uint32_t count) {
    if (count == 0) {
        return std::string(product);
    }
    // U+00B7 MIDDLE DOT between spaces.
    return std::string(product) + " \u00B7 " + std::to_string(count) + " por ler";
}

std::string UnreadIndicator::title_text(std::uint32_t count) {
    if (count == 0) {
        return std::string(product);
    }
    return "(" + std::to_string(count) + ") " + std::string(product);
}

void UnreadIndicator::apply(platform::App& app, const UnreadReport& report) const {
    if (auto tray = app.tray(tray_id)) {
        (void)tray->set_tooltip(tooltip_text(report.count));
    }
    const auto window = app.window(shell::main_label);
    if (!window) {
        return;
    }
    (void)window->set_title(title_text(report.count));

    std::optional<Image> overlay;
    if (report.count > 0) {
        if (report.badge) {
            overlay = page_badge(*report.badge);
        }
        if (!overlay) {
            overlay = unread_badge_;
        }
    }
    (void)window->set_overlay(overlay);

    const auto focused = window->is_focused();
    const bool in_foreground = focused.ok() && focused.value();
    if (report.count > 0 && report.attention.value_or(false) && !in_foreground) {
        (void)window->request_attention();
    }
}

} // namespace ruvia::bridge
