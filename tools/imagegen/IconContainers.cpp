#include "IconContainers.h"

#include <stdexcept>

namespace ruvia::imagegen {
namespace {

void put_le16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put_le16(out, v & 0xffff);
    put_le16(out, v >> 16);
}

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

} // namespace

std::vector<std::uint8_t> encode_ico(const std::vector<IconImage>& images) {
    std::vector<std::uint8_t> out;
    put_le16(out, 0); // reserved
    put_le16(out, 1); // type: icon
    put_le16(out, static_cast<std::uint32_t>(images.size()));
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (const IconImage& image : images) {
        if (image.size < 1 || image.size > 256)
            throw std::invalid_argument("icon size out of range");
        const auto edge = static_cast<std::uint8_t>(image.size == 256 ? 0 : image.size);
        out.push_back(edge); // width
        out.push_back(edge); // height
        out.push_back(0);    // no palette
        out.push_back(0);    // reserved
        put_le16(out, 1);    // colour planes
        put_le16(out, 32);   // bits a pixel
        put_le32(out, static_cast<std::uint32_t>(image.png.size()));
        put_le32(out, offset);
        offset += static_cast<std::uint32_t>(image.png.size());
    }
    for (const IconImage& image : images)
        out.insert(out.end(), image.png.begin(), image.png.end());
    return out;
}

std::vector<std::uint8_t> encode_icns(const std::vector<IcnsElement>& elements) {
    std::vector<std::uint8_t> body;
    for (const IcnsElement& element : elements) {
        if (element.type.size() != 4)
            throw std::invalid_argument("icns type must have four characters");
        body.insert(body.end(), element.type.begin(), element.type.end());
        put_be32(body, static_cast<std::uint32_t>(element.png.size() + 8));
        body.insert(body.end(), element.png.begin(), element.png.end());
    }
    std::vector<std::uint8_t> out = {'i', 'c', 'n', 's'};
    put_be32(out, static_cast<std::uint32_t>(body.size() + 8));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

} // namespace ruvia::imagegen
