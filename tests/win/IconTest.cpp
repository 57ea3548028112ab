#include "Check.h"
#include "platform/win/Win32.h"

#include <windows.h>

// The program icon (group 32512, PNG-compressed images of the product mark) loaded from this
// test's own module at the system icon size.
int main() {
    const auto icon = ruvia::win::load_icon_resource(32512);
    CHECK(icon.has_value());
    if (!icon) {
        return report("win_icon");
    }
    const int cx = GetSystemMetrics(SM_CXICON) < 1 ? 32 : GetSystemMetrics(SM_CXICON);
    CHECK_EQ(icon->width, cx);
    CHECK_EQ(icon->rgba.size(), static_cast<std::size_t>(icon->width) * icon->height * 4);

    int opaque = 0;
    int transparent = 0;
    long long red = 0;
    long long blue = 0;
    for (std::size_t i = 0; i < icon->rgba.size(); i += 4) {
        const int a = icon->rgba[i + 3];
        if (a == 255) {
            ++opaque;
            red += icon->rgba[i];
            blue += icon->rgba[i + 2];
        } else if (a == 0) {
            ++transparent;
        }
    }
    // Alpha present: the rings are opaque, the centre and corners transparent.
    CHECK(opaque > 0);
    CHECK(transparent > 0);
    // The mark is blue to navy: in RGBA order blue outweighs red (a missed byte swap shows red).
    CHECK(blue > red * 2);
    // The centre of the mark is empty.
    const std::size_t centre =
        (static_cast<std::size_t>(icon->height / 2) * icon->width + icon->width / 2) * 4;
    CHECK_EQ(static_cast<int>(icon->rgba[centre + 3]), 0);
    return report("win_icon");
}
