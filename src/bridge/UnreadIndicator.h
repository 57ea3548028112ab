#pragma once

#include "platform/ImageDecode.h"
#include "platform/Platform.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ruvia::bridge {

/// What a page reports through `set_unread`.
struct UnreadReport {
    std::uint32_t count = 0;
    std::optional<std::vector<std::uint8_t>> badge; ///< encoded image bytes from the page
    std::optional<bool> attention;
};

/// Shows the page's unread count outside the page: the tray tooltip, the main window's title,
/// its taskbar overlay, and on request an informational attention request when the window is
/// in the background. It remembers nothing between calls: every report applies everything
/// again. Every platform failure is ignored, and each step runs even when the one before failed.
/// Decoding is remembered, not the report: the program's badge is decoded once, and a page
/// badge whose bytes equal the previous one's is not decoded again. A page badge is decoded
/// within badge_image_bounds.
class UnreadIndicator final {
  public:
    /// unread_badge_png: the program's own badge, shown when the page gives none that decodes.
    /// decode: the image decoder (platform::image_decoder() in the program).
    UnreadIndicator(std::vector<std::uint8_t> unread_badge_png, platform::ImageDecoder decode);

    void apply(platform::App& app, const UnreadReport& report) const;

    /// "RUVIA", "RUVIA · 1 por ler", "RUVIA · <n> por ler".
    static std::string tooltip_text(std::uint32_t count);
    /// "RUVIA", "(<n>) RUVIA".
    static std::string title_text(std::uint32_t count);

  private:
    /// The decoded image, or nullopt when bytes do not decode (within bounds, when given).
    std::optional<Image> decoded(std::span<const std::uint8_t> bytes,
                                 const std::optional<ImageBounds>& bounds) const;
    /// The decoded page badge, or nullopt when its bytes do not decode.
    const std::optional<Image>& page_badge(const std::vector<std::uint8_t>& bytes) const;

    platform::ImageDecoder decode_;
    std::optional<Image> unread_badge_;
    mutable std::vector<std::uint8_t> page_badge_bytes_;
    mutable std::optional<Image> page_badge_image_;
    mutable bool page_badge_known_ = false;
};

} // namespace ruvia::bridge
