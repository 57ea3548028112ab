// The committed images against their generator, and the drawn mark against its geometry.
#include "ImageSet.h"
#include "PngChunks.h"
#include "platform/ImageDecode.h"

#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>

namespace {

// Checks the committed image files three ways. The generator writes a fresh set into a scratch
// folder once, before the other tests, and each committed file is compared with its fresh twin
// byte for byte. The containers (PNG, ICO, ICNS) are then walked by small readers defined here and
// in the chunk reader, so the layout is judged apart from the code that wrote it. Last, the two
// large marks are decoded and their pixels are held against ring radii, gap angles and gradient
// colours. Committed files are found through RUVIA_SOURCE_DIR, which must be set.
std::filesystem::path source_dir() {
    return qEnvironmentVariable("RUVIA_SOURCE_DIR").toStdString();
}

// A file that is missing or can't be opened comes back as an empty vector, not as an error, so
// callers check for emptiness or size before they trust a comparison.
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Little-endian read of n bytes, as ICO stores its numbers. It starts at the highest byte and
// shifts down to the lowest: bytes 20 00 (hex) with n = 2 give 32. n may be at most 4, the width
// of the result. at() throws on a short file instead of reading past its end.
std::uint32_t le(const std::vector<std::uint8_t>& b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
    return v;
}

// Big-endian counterpart of le(), for ICNS. Each shifted byte is widened to 32 unsigned bits
// first, because a byte of 0x80 or more shifted by 24 as a plain int would land in the sign bit.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (std::uint32_t{b.at(at)} << 24) | (std::uint32_t{b.at(at + 1)} << 16) |
           (std::uint32_t{b.at(at + 2)} << 8) | b.at(at + 3);
}

// Channels are ints, not bytes, so that differences can go negative and at_polar() can return -1
// for a point off the image.
struct Pixel {
    int r, g, b, a;
};

// Rows are packed without padding, four bytes a pixel: in an image 168 wide, pixel (84, 10) starts
// at byte (10 * 168 + 84) * 4 = 7056. There is no range check, so x and y must lie inside the
// image.
Pixel pixel(const ruvia::Image& image, int x, int y) {
    const std::uint8_t* p = image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// The pixel under the point at `radius` from the centre, `degrees` counter-clockwise from three
// o'clock (image rows grow downwards).
Pixel at_polar(const ruvia::Image& image, double radius, double degrees) {
    // The width gives the centre for both axes, so the image must be square. At width 168 and
    // radius 76, 90 degrees lands on x = 84, y = 84 - 76 = 8, near the top edge.
    const double c = image.width / 2.0;
    const double t = degrees * std::numbers::pi / 180;
    const int x = static_cast<int>(std::floor(c + radius * std::cos(t)));
    const int y = static_cast<int>(std::floor(c - radius * std::sin(t)));
    // The -1 in every channel equals neither 0 nor 255, so an alpha check on a point off the image
    // fails instead of passing by accident.
    if (x < 0 || y < 0 || x >= image.width || y >= image.height)
        return {-1, -1, -1, -1};
    return pixel(image, x, y);
}

// A decoding failure is folded into a default image. The callers therefore compare the width with
// the expected size before they touch a pixel.
ruvia::Image decode_file(const std::string& relative) {
    const std::vector<std::uint8_t> bytes = read_bytes(source_dir() / relative);
    auto image = ruvia::platform::decode_image(bytes);
    return image.ok() ? image.value() : ruvia::Image{};
}

} // namespace

class ContentImagesTest final : public QObject {
    Q_OBJECT

  private:
    // Filled once by initTestCase and only read afterwards. The folder is deleted together with
    // the test object.
    QTemporaryDir scratch_;

  private Q_SLOTS:
    // If one of these checks fails, Qt Test runs none of the test functions, so they can rely on
    // the source folder being set and the fresh images being written.
    void initTestCase() {
        QVERIFY(!source_dir().empty());
        QVERIFY(scratch_.isValid());
        QVERIFY(ruvia::imagegen::write_images(scratch_.path().toStdString()));
    }

    void generatorReproducesCommittedFiles_data() {
        QTest::addColumn<QString>("path");
        for (const char* path : {"local/ruvia-mark.png", "local/icon.png", "icons/32x32.png",
                                 "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico",
                                 "icons/icon.icns", "src/config/unread-badge.png"}) {
            QTest::addRow("%s", path) << QString::fromLatin1(path);
        }
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            // The single arg() call replaces both %1 markers: 16 gives
            // packaging/linux/icons/16x16.png.
            const QString path = QStringLiteral("packaging/linux/icons/%1x%1.png").arg(size);
            QTest::addRow("%s", qPrintable(path)) << path;
        }
    }
    void generatorReproducesCommittedFiles() {
        QFETCH(QString, path);
        const auto fresh =
            read_bytes(std::filesystem::path(scratch_.path().toStdString()) / path.toStdString());
        const auto committed = read_bytes(source_dir() / path.toStdString());
        // Without this check, a path missing from both places would read as two empty vectors and
        // compare equal.
        QVERIFY(!fresh.empty());
        QVERIFY2(fresh == committed, "the committed file differs from the generator's output: run "
                                     "the regenerate-images target");
    }

    // Two runs in one process must agree in the number of images, their order and their bytes.
    // Without that, the comparison with the committed files could pass or fail by chance. The
    // sizes are compared first because the loop indexes both lists by the length of the first.
    void generatorIsDeterministic() {
        const auto first = ruvia::imagegen::generate_images();
        const auto second = ruvia::imagegen::generate_images();
        QCOMPARE(first.size(), second.size());
        for (std::size_t i = 0; i < first.size(); ++i) {
            QCOMPARE(first[i].path, second[i].path);
            QVERIFY(first[i].bytes == second[i].bytes);
        }
    }

    void pngStructure_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("size");
        QTest::addRow("ruvia-mark") << QStringLiteral("local/ruvia-mark.png") << 168;
        QTest::addRow("icon") << QStringLiteral("local/icon.png") << 192;
        QTest::addRow("32x32") << QStringLiteral("icons/32x32.png") << 32;
        QTest::addRow("128x128") << QStringLiteral("icons/128x128.png") << 128;
        QTest::addRow("128x128@2x") << QStringLiteral("icons/128x128@2x.png") << 256;
        QTest::addRow("unread-badge") << QStringLiteral("src/config/unread-badge.png") << 32;
        // The package installs each one into the hicolor folder named after its size.
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            QTest::addRow("hicolor %d", size)
                << QStringLiteral("packaging/linux/icons/%1x%1.png").arg(size) << size;
        }
    }
    // Reads each file twice by separate routes: the chunk reader for the container and its header
    // fields, then the platform decoder for the size that a program would really see.
    void pngStructure() {
        QFETCH(QString, path);
        QFETCH(int, size);
        const auto bytes = read_bytes(source_dir() / path.toStdString());
        const auto chunks = png_chunks(bytes);
        QVERIFY(chunks.has_value());
        QStringList types;
        for (const PngChunk& chunk : *chunks)
            types << QString::fromStdString(chunk.type);
        // The list must match exactly, so an extra chunk such as a text or time stamp fails, and
        // so does image data split over several IDAT chunks.
        QCOMPARE(types, QStringList({QStringLiteral("IHDR"), QStringLiteral("IDAT"),
                                     QStringLiteral("IEND")}));
        const auto header = png_header(bytes);
        QVERIFY(header.has_value());
        QCOMPARE(header->width, std::uint32_t(size));
        QCOMPARE(header->height, std::uint32_t(size));
        QCOMPARE(header->bit_depth, 8);
        // Colour type 6 is truecolour with alpha; with a bit depth of 8 that makes four bytes a
        // pixel.
        QCOMPARE(header->colour_type, 6);
        QCOMPARE(header->interlace, 0);
        const auto image = ruvia::platform::decode_image(bytes);
        QVERIFY(image.ok());
        QCOMPARE(image->width, size);
        QCOMPARE(image->height, size);
    }

    // Walks the ICO directory: a 6-byte header (reserved 0, type 1 for icons, image count), then
    // one 16-byte entry for each image, then the image data. The entries must come in the order of
    // the sizes list.
    void icoHoldsSixPngImages() {
        const auto ico = read_bytes(source_dir() / "icons/icon.ico");
        QVERIFY(ico.size() > 6);
        QCOMPARE(le(ico, 0, 2), 0u);
        QCOMPARE(le(ico, 2, 2), 1u);
        const std::vector<int> sizes = {16, 24, 32, 48, 64, 256};
        QCOMPARE(le(ico, 4, 2), std::uint32_t(sizes.size()));
        // The first image starts right behind the directory: 6 + 16 * 6 = 102. Each later one must
        // start where the one before it ends, so gaps, overlaps and reordered data all fail.
        std::size_t expected_offset = 6 + 16 * sizes.size();
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const std::size_t e = 6 + 16 * i;
            // Width and height have one byte each in an entry, too small for 256, which the format
            // writes as 0.
            const std::uint32_t edge = sizes[i] == 256 ? 0 : std::uint32_t(sizes[i]);
            QCOMPARE(std::uint32_t(ico.at(e)), edge);
            QCOMPARE(std::uint32_t(ico.at(e + 1)), edge);
            QCOMPARE(le(ico, e + 4, 2), 1u);  // planes
            QCOMPARE(le(ico, e + 6, 2), 32u); // bits a pixel
            const std::uint32_t length = le(ico, e + 8, 4);
            const std::uint32_t offset = le(ico, e + 12, 4);
            QCOMPARE(std::size_t(offset), expected_offset);
            // Must come before the span is built, since a span doesn't check that its range lies
            // within the vector.
            QVERIFY(std::size_t(offset) + length <= ico.size());
            const std::span<const std::uint8_t> png(ico.data() + offset, length);
            const auto header = png_header(png);
            QVERIFY2(header.has_value(), "an icon entry is not a PNG stream");
            QCOMPARE(header->width, std::uint32_t(sizes[i]));
            QCOMPARE(header->colour_type, 6);
            expected_offset += length;
        }
        // After the last image the expected offset is the end of the file, so trailing bytes fail
        // here.
        QCOMPARE(expected_offset, ico.size());
    }

    // Walks the ICNS file: the magic and a big-endian total length take 8 bytes, then come
    // elements of a 4-byte type, a 4-byte length and a PNG stream. Types and order must match the
    // expected list.
    void icnsHoldsPngElements() {
        const auto icns = read_bytes(source_dir() / "icons/icon.icns");
        QVERIFY(icns.size() > 8);
        QCOMPARE(std::string(icns.begin(), icns.begin() + 4), std::string("icns"));
        QCOMPARE(std::size_t(be32(icns, 4)), icns.size());
        const std::vector<std::pair<std::string, int>> expected = {
            {"icp4", 16}, {"icp5", 32}, {"icp6", 64}, {"ic07", 128}, {"ic08", 256}, {"ic09", 512}};
        std::size_t at = 8;
        for (const auto& [type, size] : expected) {
            // Makes sure the element's own 8-byte header is there before its type and length are
            // read.
            QVERIFY(at + 8 <= icns.size());
            QCOMPARE(std::string(icns.begin() + long(at), icns.begin() + long(at) + 4), type);
            const std::uint32_t length = be32(icns, at + 4);
            // The length counts the element's header too. A value of 8 or less would leave no
            // image, and one below 8 would wrap length - 8 round to a huge unsigned number.
            QVERIFY(length > 8 && at + length <= icns.size());
            const auto header =
                png_header(std::span<const std::uint8_t>(icns.data() + at + 8, length - 8));
            QVERIFY(header.has_value());
            QCOMPARE(header->width, std::uint32_t(size));
            QCOMPARE(header->height, std::uint32_t(size));
            at += length;
        }
        QCOMPARE(at, icns.size());
    }

    // The radii are in pixels from the image centre. Every ring is 14 wide: 42 to 56 and 69 to 83
    // in the mark, 45 to 59 and 73 to 87 in the icon.
    void markGeometry_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("size");
        QTest::addColumn<double>("innerFrom");
        QTest::addColumn<double>("innerTo");
        QTest::addColumn<double>("outerFrom");
        QTest::addColumn<double>("outerTo");
        QTest::addRow("ruvia-mark")
            << QStringLiteral("local/ruvia-mark.png") << 168 << 42.0 << 56.0 << 69.0 << 83.0;
        QTest::addRow("icon") << QStringLiteral("local/icon.png") << 192 << 45.0 << 59.0 << 73.0
                              << 87.0;
    }
    void markGeometry() {
        QFETCH(QString, path);
        QFETCH(int, size);
        QFETCH(double, innerFrom);
        QFETCH(double, innerTo);
        QFETCH(double, outerFrom);
        QFETCH(double, outerTo);
        const auto image = decode_file(path.toStdString());
        QCOMPARE(image.width, size);

        // Every pixel whose square lies wholly in one zone: empty inside the inner ring,
        // between the rings and outside the outer ring; opaque inside the inner ring's band,
        // and inside the outer ring's band away from the two gaps.
        const double c = size / 2.0;
        int opaque_checked = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                // near and far are the smallest and largest distances from the centre to any point
                // of the pixel's square; clamp gives 0 on an axis where the square spans the
                // centre. In the 168 mark, pixel (130, 84) has near 46 and far about 47.01, inside
                // the inner band, so it must be opaque. Pixel (139, 84) has near 55 and far about
                // 56.01, crosses the border at 56 and is left unchecked.
                const double nx = std::clamp(c, double(x), x + 1.0) - c;
                const double ny = std::clamp(c, double(y), y + 1.0) - c;
                const double fx = std::max(std::fabs(x - c), std::fabs(x + 1 - c));
                const double fy = std::max(std::fabs(y - c), std::fabs(y + 1 - c));
                const double near = std::hypot(nx, ny);
                const double far = std::hypot(fx, fy);
                const int alpha = pixel(image, x, y).a;
                const std::string where = std::to_string(x) + "," + std::to_string(y);
                if (far < innerFrom || near > outerTo || (near > innerTo && far < outerFrom)) {
                    QVERIFY2(alpha == 0, ("empty zone at " + where).c_str());
                } else if (near >= innerFrom && far <= innerTo) {
                    QVERIFY2(alpha == 255, ("inner ring at " + where).c_str());
                    ++opaque_checked;
                } else if (near >= outerFrom && far <= outerTo) {
                    // Angle of the pixel's middle, with y flipped so that it grows upwards. atan2
                    // returns -180 to 180, so negative angles are moved up by 360 to be comparable
                    // with 330: -30 becomes 330.
                    double deg = std::atan2(c - (y + 0.5), x + 0.5 - c) * 180 / std::numbers::pi;
                    if (deg < 0)
                        deg += 360;
                    if (std::fabs(deg - 150) > 12 && std::fabs(deg - 330) > 12) {
                        QVERIFY2(alpha == 255, ("outer ring at " + where).c_str());
                        ++opaque_checked;
                    }
                }
            }
        }
        // Guards against a loop that passes because hardly any pixel fell into an opaque zone: the
        // 168 mark needs more than 1344 checked pixels.
        QVERIFY(opaque_checked > size * 8);

        // Middle of the outer band, 76 in the mark and 80 in the icon, as far as possible from
        // both anti-aliased borders.
        const double outer_mid = (outerFrom + outerTo) / 2;
        QCOMPARE(pixel(image, int(c), int(c)).a, 0);
        QVERIFY2(at_polar(image, outer_mid, 150).a == 0, "no gap at 150 degrees");
        QVERIFY2(at_polar(image, outer_mid, 330).a == 0, "no gap at 330 degrees");
        // The gaps are short: the ring is whole again 12° to either side.
        for (double deg : {138.0, 162.0, 318.0, 342.0}) {
            QVERIFY2(at_polar(image, outer_mid, deg).a == 255, std::to_string(int(deg)).c_str());
        }
        // Anti-aliased edges: partly covered pixels on the ring's borders.
        int partial = 0;
        // Starts at the first alpha byte and steps one pixel at a time.
        for (const std::uint8_t* p = image.rgba.data() + 3;
             p < image.rgba.data() + image.rgba.size(); p += 4) {
            partial += (*p > 0 && *p < 255) ? 1 : 0;
        }
        // A mark drawn with hard edges would have no partly covered pixel at all and fail here.
        QVERIFY(partial > size * 4);
    }

    // Shares the geometry rows; the test fetches just the columns it needs.
    void markGradient_data() { markGeometry_data(); }
    // Samples the outer ring at 90 and 270 degrees, both far from the gaps at 150 and 330, then
    // follows the colour down the middle column.
    void markGradient() {
        QFETCH(QString, path);
        QFETCH(int, size);
        QFETCH(double, outerFrom);
        QFETCH(double, outerTo);
        const auto image = decode_file(path.toStdString());
        QCOMPARE(image.width, size);
        const double outer_mid = (outerFrom + outerTo) / 2;
        const Pixel top = at_polar(image, outer_mid, 90);
        const Pixel bottom = at_polar(image, outer_mid, 270);
        // Alpha comes first: a probe off the image returns -1, which would satisfy the limit on
        // red below.
        QCOMPARE(top.a, 255);
        QCOMPARE(bottom.a, 255);
        // About #007EFB at the top, about #002955 at the bottom.
        QVERIFY2(top.r <= 8 && std::abs(top.g - 0x7e) <= 16 && std::abs(top.b - 0xfb) <= 16,
                 "top colour");
        QVERIFY2(bottom.r <= 8 && std::abs(bottom.g - 0x29) <= 16 &&
                     std::abs(bottom.b - 0x55) <= 16,
                 "bottom colour");
        // Down the middle column, every opaque pixel is at most as blue as the ones above it.
        int previous_blue = 256;
        for (int y = 0; y < size; ++y) {
            const Pixel p = pixel(image, size / 2, y);
            // Transparent and partly covered pixels are passed over, so the comparison runs on
            // across the empty zones from one ring band to the next.
            if (p.a != 255)
                continue;
            QVERIFY2(p.b <= previous_blue, std::to_string(y).c_str());
            previous_blue = p.b;
        }
    }
};

// Starts a QCoreApplication only, so nothing in these tests may need a window or a display.
QTEST_GUILESS_MAIN(ContentImagesTest)
#include "ContentImagesTest.moc"
