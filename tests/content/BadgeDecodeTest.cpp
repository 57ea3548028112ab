// The page's badge through the real decoder: the unread indicator on the platform fake, with the
// program's own badge and PNGs as a page would send them.
#include "bridge/UnreadIndicator.h"
#include "config/UnreadBadge.h"
#include "platform/ImageDecode.h"
#include "platform/fake/FakePlatform.h"

#include <QBuffer>
#include <QImage>
#include <QtTest>

using namespace ruvia;

namespace {

std::vector<std::uint8_t> png(const QImage& image) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::vector<std::uint8_t>(data.begin(), data.end());
}

std::vector<std::uint8_t> rgba_png(int width, int height) {
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(qRgba(1, 2, 3, 255));
    return png(image);
}

/// A one-bit PNG: a large declared size in a few kilobytes, as a page could send it.
std::vector<std::uint8_t> mono_png(int width, int height) {
    QImage image(width, height, QImage::Format_Mono);
    image.fill(0);
    return png(image);
}

} // namespace

Q_DECLARE_METATYPE(std::vector<std::uint8_t>)

class BadgeDecodeTest final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void overlay_data() {
        QTest::addColumn<std::vector<std::uint8_t>>("badge");
        QTest::addColumn<int>("size"); // 0: the program's own badge
        QTest::addRow("a PNG badge is the overlay") << rgba_png(16, 16) << 16;
        QTest::addRow("random bytes fall back")
            << std::vector<std::uint8_t>{7, 1, 200, 13, 255, 0, 42} << 0;
        // Bounded before decoding: a few kilobytes of PNG may declare a huge picture.
        QTest::addRow("declaring 5792 x 5792 falls back") << mono_png(5792, 5792) << 0;
        QTest::addRow("one pixel too wide falls back") << mono_png(257, 1) << 0;
        QTest::addRow("256 x 256 is the overlay") << mono_png(256, 256) << 256;
    }

    void overlay() {
        QFETCH(std::vector<std::uint8_t>, badge);
        QFETCH(int, size);
        const auto own = config::unread_badge_png();
        auto own_image = platform::decode_image(own);
        QVERIFY(own_image.ok());

        auto app = platform::fake::FakeApp::create();
        platform::WindowSpec spec;
        spec.label = "main";
        spec.url = "ruvia://localhost/index.html";
        QVERIFY(app->create_window(spec));
        const bridge::UnreadIndicator indicator(std::vector<std::uint8_t>(own.begin(), own.end()),
                                                platform::image_decoder());
        indicator.apply(*app, bridge::UnreadReport{3, badge, std::nullopt});

        const std::optional<Image> overlay = app->fake_window("main")->overlay();
        QVERIFY(overlay.has_value());
        if (size == 0) {
            QVERIFY(*overlay == own_image.value());
        } else {
            QCOMPARE(overlay->width, size);
            QCOMPARE(overlay->height, size);
        }
    }
};

QTEST_GUILESS_MAIN(BadgeDecodeTest)
#include "BadgeDecodeTest.moc"
