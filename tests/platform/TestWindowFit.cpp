// The first window size on a screen smaller than the asked size (a high display scale).

#include "platform/WindowFit.h"

#include <QTest>

using namespace ruvia::platform;

class TestWindowFit final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void fits_inside_the_available_area_data() {
        QTest::addColumn<int>("available_width");
        QTest::addColumn<int>("available_height");
        QTest::addColumn<QList<int>>("fitted"); // width, height, minimum width, minimum height
        QTest::addRow("fits: unchanged") << 1920 << 1040 << QList<int>{1280, 820, 900, 600};
        QTest::addRow("exactly") << 1280 << 820 << QList<int>{1280, 820, 900, 600};
        // 1600 x 1000 at 125 %: 1280 x 800 logical, less a 32-pixel panel.
        QTest::addRow("125 %% of 1600 x 1000") << 1280 << 768 << QList<int>{1280, 768, 900, 600};
        QTest::addRow("narrow") << 1024 << 1040 << QList<int>{1024, 820, 900, 600};
        QTest::addRow("below the minimum") << 800 << 560 << QList<int>{800, 560, 800, 560};
        QTest::addRow("area unknown") << 0 << 0 << QList<int>{1280, 820, 900, 600};
    }
    void fits_inside_the_available_area() {
        QFETCH(int, available_width);
        QFETCH(int, available_height);
        QFETCH(QList<int>, fitted);
        const WindowSize size =
            fit_inside({1280, 820, 900, 600}, available_width, available_height);
        QCOMPARE((QList<int>{size.width, size.height, size.min_width, size.min_height}), fitted);
    }
};

QTEST_APPLESS_MAIN(TestWindowFit)
#include "TestWindowFit.moc"
