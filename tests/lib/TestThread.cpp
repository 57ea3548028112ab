#include "platform/Thread.h"

#include <QTest>
#include <pthread.h>
#include <thread>

using namespace ruvia;

class TestThread : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void runs_on_a_new_thread_with_the_stack_asked_for_data() {
        QTest::addColumn<qulonglong>("stack_bytes");
        QTest::addRow("8 MiB") << qulonglong(8388608);
        QTest::addRow("32 MiB") << qulonglong(32 * 1024 * 1024);
    }
    void runs_on_a_new_thread_with_the_stack_asked_for() {
        QFETCH(qulonglong, stack_bytes);
        const auto caller = std::this_thread::get_id();
        std::thread::id ran_on;
        std::size_t stack = 0;
        const Status s = platform::run_on_thread(stack_bytes, [&] {
            ran_on = std::this_thread::get_id();
            pthread_attr_t attr;
            if (pthread_getattr_np(pthread_self(), &attr) == 0) {
                pthread_attr_getstacksize(&attr, &stack);
                pthread_attr_destroy(&attr);
            }
        });
        QVERIFY(s.ok());
        QVERIFY(ran_on != std::thread::id());
        QVERIFY(ran_on != caller);
        QVERIFY2(stack >= stack_bytes, qPrintable(QString::number(stack)));
    }

    void waits_for_the_thread() {
        int value = 0;
        QVERIFY(platform::run_on_thread(8388608, [&] {
                    std::this_thread::yield();
                    value = 42;
                }).ok());
        QCOMPARE(value, 42);
    }

    void impossible_stack_is_an_error() {
        bool ran = false;
        // Smaller than any thread can have: the attribute is refused and nothing runs.
        const Status s = platform::run_on_thread(1, [&] { ran = true; });
        QVERIFY(!s.ok());
        QVERIFY(!s.error().text.empty());
        QVERIFY(!ran);
    }
};

QTEST_GUILESS_MAIN(TestThread)
#include "TestThread.moc"
