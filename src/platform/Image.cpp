#include "platform/Image.h"

#include <QImage>

#include <cstring>

namespace ruvia::platform {

Result<Image> decode_image(std::span<const std::uint8_t> bytes) {
    QImage decoded;
    if (bytes.empty() || !decoded.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                                               static_cast<int>(bytes.size()))) {
        return make_error("the image could not be decoded");
    }
    const QImage rgba = decoded.convertToFormat(QImage::Format_RGBA8888);
    Image image;
    image.width = rgba.width();
    image.height = rgba.height();
    image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    for (int y = 0; y < image.height; ++y) {
        std::memcpy(image.rgba.data() + static_cast<std::size_t>(y) * image.width * 4,
                    rgba.constScanLine(y), static_cast<std::size_t>(image.width) * 4);
    }
    return image;
}

} // namespace ruvia::platform
