#include "Check.h"
#include "platform/win/Win32.h"

// An icon whose colour image has no alpha at all: transparency comes from the mask.
int main() {
    const auto icon = ruvia::win::load_icon_resource(32512);
    CHECK(icon.has_value());
    if (!icon || icon->width != 32 || icon->height != 32) {
        CHECK(false);
        return report("win_icon_mask");
    }
    auto px = [&](int x, int y) { return &icon->rgba[(static_cast<std::size_t>(y) * 32 + x) * 4]; };
    // Inside the square: opaque red, in RGBA order.
    CHECK_EQ(static_cast<int>(px(16, 16)[0]), 255);
    CHECK_EQ(static_cast<int>(px(16, 16)[1]), 0);
    CHECK_EQ(static_cast<int>(px(16, 16)[2]), 0);
    CHECK_EQ(static_cast<int>(px(16, 16)[3]), 255);
    CHECK_EQ(static_cast<int>(px(9, 22)[3]), 255);
    // Outside: transparent.
    CHECK_EQ(static_cast<int>(px(1, 1)[3]), 0);
    CHECK_EQ(static_cast<int>(px(30, 16)[3]), 0);
    return report("win_icon_mask");
}
