#include "platform/qt/QtImage.h"

#include <QPixmap>
#include <cstring>

namespace ruvia::platform {

QImage to_qimage(const Image& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
        return {};
    }
    QImage out(image.width, image.height, QImage::Format_RGBA8888);
    for (int y = 0; y < image.height; ++y) {
        std::memcpy(out.scanLine(y),
                    image.rgba.data() + static_cast<std::size_t>(y) * image.width * 4,
                    static_cast<std::size_t>(image.width) * 4);
    }
    return out;
}

QIcon to_qicon(const Image& image) {
    const QImage converted = to_qimage(image);
    if (converted.isNull()) {
        return {};
    }
    return QIcon(QPixmap::fromImage(converted));
}

} // namespace ruvia::platform
