#pragma once
// The first size of a window on the screen it opens on.

namespace ruvia::platform {

struct WindowSize {
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
};

/// `asked` where it fits inside the screen's available area (the screen without panels and
/// docks), else as much of it as fits; the minimum size is never above that area either, so the
/// window can always be made to fit. An unknown area (0 or less) changes nothing.
WindowSize fit_inside(const WindowSize& asked, int available_width, int available_height);

} // namespace ruvia::platform
