// The embedded content table and the unread badge as the program carries them.
#include "config/EmbeddedContent.h"

#include "PngChunks.h"
#include "config/UnreadBadge.h"
#include "platform/ImageDecode.h"

#include <QtTest>
#include <fstream>
#include <iterator>
#include <set>

namespace {

// Holds the content built into the program against the files in the source tree. Lookups must
// return the decompressed original with its MIME type, and keys that differ in any way must find
// nothing. The raw table entries are examined as well: the HTML for its compression, the PNG
// entries bit by bit for their brotli framing. The badge is compared with its committed file and
// then, decoded, with a disc and ring computed here. Source files are read relative to
// RUVIA_SOURCE_DIR, and an unreadable one comes back as an empty string.
std::string read_source_file(const std::string& relative) {
    std::ifstream in(qEnvironmentVariable("RUVIA_SOURCE_DIR").toStdString() + "/" + relative,
                     std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives the table's own entry, still compressed, where lookup_content() gives the decompressed
// bytes. The result is null for an unknown key, so callers verify it before use.
const ruvia::config::EmbeddedFile* find_entry(std::string_view key) {
    for (const auto& file : ruvia::config::embedded_content_table()) {
        if (file.key == key)
            return &file;
    }
    return nullptr;
}

// Reads brotli header fields least significant bit first, as RFC 7932 packs them.
class BitReader final {
  public:
    // Keeps a view, not a copy: the bytes must outlive the reader.
    explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    // The first bit read becomes the lowest bit of the result. From the byte 0x0B (bits 1, 1, 0, 1
    // from the low end), take(1) gives 1 and a following take(3) gives 1 + 0 + 4 = 5. Reading past
    // the end gives 0 and sets the overrun flag. n may be at most 32.
    std::uint32_t take(int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++bit_) {
            if (bit_ / 8 >= bytes_.size()) {
                overrun_ = true;
                return 0;
            }
            v |= std::uint32_t((bytes_[bit_ / 8] >> (bit_ % 8)) & 1u) << i;
        }
        return v;
    }
    // Skips the padding to the next byte; the padding bits must be zero.
    bool align() {
        // Does nothing when already on a byte boundary. The loop can't run past the data, because
        // the end of the data is a boundary too.
        while (bit_ % 8 != 0) {
            if (take(1) != 0)
                return false;
        }
        return true;
    }
    // Rounds down within a byte, so it is the offset of the next unread byte only after align().
    std::size_t byte_position() const { return bit_ / 8; }
    bool overrun() const { return overrun_; }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t bit_ = 0;
    // Stays set once raised, so one check at the end covers every earlier read.
    bool overrun_ = false;
};

} // namespace

class EmbeddedContentTest final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // The comparison is with the exact set, so both a missing file and an extra one in the table
    // fail.
    void tableHoldsTheContentFolder() {
        std::set<std::string> keys;
        for (const auto& file : ruvia::config::embedded_content_table())
            keys.emplace(file.key);
        QCOMPARE(keys, (std::set<std::string>{"/index.html", "/ruvia-mark.png", "/icon.png"}));
    }

    void lookupRoundTrip_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("mimeType");
        QTest::addRow("index.html") << QStringLiteral("/index.html") << QStringLiteral("text/html");
        QTest::addRow("ruvia-mark.png")
            << QStringLiteral("/ruvia-mark.png") << QStringLiteral("image/png");
        QTest::addRow("icon.png") << QStringLiteral("/icon.png") << QStringLiteral("image/png");
    }
    void lookupRoundTrip() {
        QFETCH(QString, key);
        QFETCH(QString, mimeType);
        const std::string k = key.toStdString();
        const auto content = ruvia::config::lookup_content(k);
        QVERIFY(content.has_value());
        QCOMPARE(QString::fromStdString(content->mime_type), mimeType);
        // Keys begin with a slash, so "local" + "/icon.png" is already the path of the source
        // file.
        const std::string original = read_source_file("local" + k);
        // An unreadable source file must fail as such, not as a difference in content.
        QVERIFY(!original.empty());
        QVERIFY2(content->bytes == original,
                 "the decompressed entry differs from the file in local/");
    }

    void htmlIsCompressed() {
        const auto* entry = find_entry("/index.html");
        QVERIFY(entry);
        // The entry must be less than half the size of the page. An unreadable page has size 0 and
        // fails as well.
        QVERIFY(entry->brotli.size() * 2 < read_source_file("local/index.html").size());
    }

    // The PNG entries: WBITS, one uncompressed meta-block holding the whole file, then an empty
    // last meta-block, and nothing after it.
    void imagesAreOneUncompressedMetaBlock_data() {
        QTest::addColumn<QString>("key");
        QTest::addRow("ruvia-mark.png") << QStringLiteral("/ruvia-mark.png");
        QTest::addRow("icon.png") << QStringLiteral("/icon.png");
    }
    void imagesAreOneUncompressedMetaBlock() {
        QFETCH(QString, key);
        const auto* entry = find_entry(key.toStdString());
        QVERIFY(entry);
        const std::string original = read_source_file("local" + key.toStdString());
        BitReader r(entry->brotli);
        // Steps over the window size field, which takes 1, 4 or 7 bits. A first bit of 0 ends it,
        // and && then skips the second read. After a 1, three more bits end it unless they are all
        // 0, in which case three last bits follow, where the value 1 marks the large-window
        // extension.
        if (r.take(1) == 1 && r.take(3) == 0) {
            QVERIFY2(r.take(3) != 1, "large-window streams are not RFC 7932");
        }
        QCOMPARE(r.take(1), 0u); // ISLAST
        const std::uint32_t mnibbles_code = r.take(2);
        QVERIFY2(mnibbles_code != 3, "a metadata block");
        // Codes 0, 1 and 2 mean that the length takes 4, 5 or 6 nibbles; code 3 marks a metadata
        // block, which carries no content.
        const int nibbles = int(mnibbles_code) + 4;
        // The stream stores the length minus one. For a file of 5000 bytes it holds 4999, which
        // fits in 4 nibbles, or 16 bits.
        const std::uint32_t mlen = r.take(4 * nibbles) + 1;
        QCOMPARE(std::size_t(mlen), original.size());
        QCOMPARE(r.take(1), 1u); // ISUNCOMPRESSED
        // Raw data begins on a byte boundary, so the rest of the header's last byte is padding.
        QVERIFY(r.align());
        const std::size_t start = r.byte_position();
        // std::equal is given no end for the second range, so the room for mlen bytes has to be
        // proved first.
        QVERIFY(start + mlen <= entry->brotli.size());
        // Both sides are compared as unsigned bytes: where char is signed, the first PNG byte 0x89
        // would be -119 on one side and 137 on the other.
        QVERIFY(std::equal(original.begin(), original.end(), entry->brotli.begin() + long(start),
                           [](char a, std::uint8_t b) { return std::uint8_t(a) == b; }));
        // Raw data fills whole bytes, so the closing block starts on a fresh byte. Its two 1 bits
        // and six zero padding bits make up a single byte.
        BitReader tail(entry->brotli.subspan(start + mlen));
        QCOMPARE(tail.take(1), 1u); // ISLAST
        QCOMPARE(tail.take(1), 1u); // ISLASTEMPTY
        QVERIFY(tail.align());
        QCOMPARE(start + mlen + tail.byte_position(), entry->brotli.size());
        // Reads past the end return 0, which could pass for a real field or for padding, so the
        // flags are checked as well.
        QVERIFY(!r.overrun() && !tail.overrun());
    }

    void unknownKeys_data() {
        QTest::addColumn<QString>("key");
        QTest::addRow("empty") << QString();
        QTest::addRow("root") << QStringLiteral("/");
        QTest::addRow("no leading slash") << QStringLiteral("index.html");
        QTest::addRow("other case") << QStringLiteral("/INDEX.HTML");
        QTest::addRow("trailing slash") << QStringLiteral("/index.html/");
        QTest::addRow("double slash") << QStringLiteral("//index.html");
        QTest::addRow("query") << QStringLiteral("/index.html?x=1");
        QTest::addRow("missing file") << QStringLiteral("/favicon.ico");
        QTest::addRow("parent path") << QStringLiteral("/../local/index.html");
    }
    // Lookup is by exact key: no case folding, no path clean-up, no stripping of a query.
    void unknownKeys() {
        QFETCH(QString, key);
        QVERIFY(!ruvia::config::lookup_content(key.toStdString()).has_value());
    }

    void unknownKeyWithEmbeddedNul() {
        using namespace std::string_view_literals;
        // The sv suffix keeps the NUL, so the key is 12 characters long. Code that treated it as a
        // C string would stop after 11 and find the page.
        QVERIFY(!ruvia::config::lookup_content("/index.html\0"sv).has_value());
    }

    void badgeIsTheCommittedPng() {
        const auto png = ruvia::config::unread_badge_png();
        const std::string committed = read_source_file("src/config/unread-badge.png");
        QVERIFY(!committed.empty());
        // Sizes first, because std::equal below takes its length from the badge alone.
        QCOMPARE(png.size(), committed.size());
        QVERIFY(std::equal(png.begin(), png.end(), committed.begin(),
                           [](std::uint8_t a, char b) { return a == std::uint8_t(b); }));
        const auto header = png_header(png);
        QVERIFY(header.has_value());
        QCOMPARE(header->width, 32u);
        QCOMPARE(header->height, 32u);
        QCOMPARE(header->bit_depth, 8);
        QCOMPARE(header->colour_type, 6);
        const auto chunks = png_chunks(png);
        QCOMPARE(chunks->size(), std::size_t(3));
    }

    // Recomputes each pixel from the distance between its middle and the centre (16, 16): red up
    // to 11, white up to 14, transparent beyond. In column 16, row 5 has a squared distance of
    // 110.5 (at most 121, red), row 4 has 132.5 (at most 196, white) and row 1 has 210.5
    // (transparent). The match is exact, so the badge has no blended edge pixels.
    void badgePixels() {
        const auto image = ruvia::platform::decode_image(ruvia::config::unread_badge_png());
        QVERIFY(image.ok());
        QCOMPARE(image->width, 32);
        QCOMPARE(image->height, 32);
        int red = 0;
        int white = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                const double dx = x + 0.5 - 16;
                const double dy = y + 0.5 - 16;
                const double d2 = dx * dx + dy * dy;
                std::array<int, 4> expected = {0, 0, 0, 0};
                if (d2 <= 11.0 * 11.0) {
                    expected = {0xdc, 0x26, 0x26, 255};
                    ++red;
                } else if (d2 <= 14.0 * 14.0) {
                    expected = {255, 255, 255, 255};
                    ++white;
                }
                const std::uint8_t* p = image->rgba.data() + (y * 32 + x) * 4;
                const std::array<int, 4> actual = {p[0], p[1], p[2], p[3]};
                QVERIFY2(actual == expected,
                         qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
            }
        }
        QVERIFY(red > 0 && white > 0);
        // Neither disc nor ring reaches the edge.
        for (int i = 0; i < 32; ++i) {
            QCOMPARE(image->rgba[(0 * 32 + i) * 4 + 3], 0);
            QCOMPARE(image->rgba[(i * 32 + 0) * 4 + 3], 0);
        }
    }
};

QTEST_GUILESS_MAIN(EmbeddedContentTest)
#include "EmbeddedContentTest.moc"
