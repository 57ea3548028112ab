#include "bridge/UnreadIndicator.h"

#include "core/Names.h"

namespace ruvia::bridge {

UnreadIndicator::UnreadIndicator(std::vector<std::uint8_t> unread_badge_png,
                                 platform::ImageDecoder decode)
    : decode_(std::move(decode)), unread_badge_(decoded(unread_badge_png, std::nullopt)) {}

std::optional<Image> UnreadIndicator::decoded(std::span<const std::uint8_t> bytes,
                                              const std::optional<ImageBounds>& bounds) const {
    if (!decode_) {
        return std::nullopt;
    }
    auto image = decode_(bytes, bounds);
    if (!image) {
        return std::nullopt;
    }
    return std::move(image).value();
}

const std::optional<Image>&
UnreadIndicator::page_badge(const std::vector<std::uint8_t>& bytes) const {
    if (!page_badge_known_ || bytes != page_badge_bytes_) {
        // Bounded before decoding: a few kilobytes may declare a huge picture.
        page_badge_image_ = decoded(bytes, badge_image_bounds);
        page_badge_bytes_ = bytes;
        page_badge_known_ = true;
    }
    return page_badge_image_;
}

std::string UnreadIndicator::tooltip_text(std::uint32_t count) {
    if (count == 0) {
        return std::string(names::product);
    }
    // U+00B7 MIDDLE DOT between spaces.
    return std::string(names::product) + " \u00B7 " + std::to_string(count) + " por ler";
}

std::string UnreadIndicator::title_text(std::uint32_t count) {
    if (count == 0) {
        return std::string(names::product);
    }
    return "(" + std::to_string(count) + ") " + std::string(names::product);
}

void UnreadIndicator::apply(platform::App& app, const UnreadReport& report) const {
    if (auto tray = app.tray(names::tray_icon)) {
        (void)tray->set_tooltip(tooltip_text(report.count));
    }
    const auto window = app.window(names::main_window);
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
