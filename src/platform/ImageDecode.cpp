#include "platform/ImageDecode.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <cstring>

namespace ruvia::platform {

namespace {

Result<Image> decode(std::span<const std::uint8_t> bytes, const ImageBounds* bounds) {
    if (bytes.empty()) {
        return make_error("the image could not be decoded");
    }
    if (bounds && bytes.size() > bounds->max_bytes) {
        return make_error("the image is larger than " + std::to_string(bounds->max_bytes) +
                          " bytes");
    }
    const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<qsizetype>(bytes.size()));
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (bounds) {
        // The header's size, read before any pixel is decoded.
        const QSize declared = reader.size();
        if (!declared.isValid() || declared.width() > bounds->max_width ||
            declared.height() > bounds->max_height) {
            return make_error("the image is larger than " + std::to_string(bounds->max_width) +
                              " × " + std::to_string(bounds->max_height) + " pixels");
        }
    }
    QImage decoded;
    if (!reader.read(&decoded) || decoded.isNull()) {
        return make_error("the image could not be decoded");
    }
    if (bounds && (decoded.width() > bounds->max_width || decoded.height() > bounds->max_height)) {
        return make_error("the image is larger than its header said");
    }
    if (decoded.format() != QImage::Format_RGBA8888) {
        decoded.convertTo(QImage::Format_RGBA8888);
    }
    Image image;
    image.width = decoded.width();
    image.height = decoded.height();
    image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    for (int y = 0; y < image.height; ++y) {
        std::memcpy(image.rgba.data() + static_cast<std::size_t>(y) * image.width * 4,
                    decoded.constScanLine(y), static_cast<std::size_t>(image.width) * 4);
    }
    return image;
}

} // namespace

Result<Image> decode_image(std::span<const std::uint8_t> bytes) {
    return decode(bytes, nullptr);
}

Result<Image> decode_image(std::span<const std::uint8_t> bytes, const ImageBounds& bounds) {
    return decode(bytes, &bounds);
}

ImageDecoder image_decoder() {
    return [](std::span<const std::uint8_t> bytes, const std::optional<ImageBounds>& bounds) {
        return decode(bytes, bounds ? &*bounds : nullptr);
    };
}

} // namespace ruvia::platform
