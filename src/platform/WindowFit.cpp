#include "platform/WindowFit.h"

#include <algorithm>

namespace ruvia::platform {

WindowSize fit_inside(const WindowSize& asked, int available_width, int available_height) {
    WindowSize fitted = asked;
    if (available_width > 0) {
        fitted.width = std::min(asked.width, available_width);
        fitted.min_width = std::min(asked.min_width, available_width);
    }
    if (available_height > 0) {
        fitted.height = std::min(asked.height, available_height);
        fitted.min_height = std::min(asked.min_height, available_height);
    }
    return fitted;
}

} // namespace ruvia::platform
