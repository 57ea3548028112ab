#include "config/UnreadBadge.h"

namespace ruvia::config {
namespace {

// unread-badge.png, drawn by tools/imagegen and turned into bytes by the build.
constexpr std::uint8_t badge_png[] = {
#include "UnreadBadgeData.inc"
};

} // namespace

std::span<const std::uint8_t> unread_badge_png() {
    return badge_png;
}

} // namespace ruvia::config
