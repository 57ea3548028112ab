#pragma once

#include "core/Image.h"

#include <QIcon>
#include <QImage>

namespace ruvia::platform {

/// A deep copy of an RGBA image as a QImage (null for an empty or malformed image).
QImage to_qimage(const Image& image);
QIcon to_qicon(const Image& image);

} // namespace ruvia::platform
