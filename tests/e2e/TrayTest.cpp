// The real shell's tray icon on a StatusNotifierItem host: the item the shell registers, its
// tooltip and the window title following the unread count a server page reports, the left click
// and "Abrir o RUVIA" that bring the hidden window back, the menu's entries, the start-at-sign-in
// toggle with its XDG autostart entry, and "Sair do RUVIA", which ends the process with status 0.

#include "support/DesktopSession.h"
#include "support/DevToolsClient.h"
#include "support/PageCalls.h"
#include "support/Wait.h"
#include "support/X11Observer.h"

#include <QBuffer>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QtTest>

using namespace ruvia::test;

// One shell serves the whole program, and Qt Test runs the slots in the order declared. The first
// two cases see the state of a fresh start, later ones put the unread count and the autostart
// entry back, and the quit case comes last because it ends the process.
class TrayTest final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void shell_registers_one_item_with_its_tooltip();
    void menu_lists_the_four_entries();
    void tooltip_and_title_follow_the_unread_count_data();
    void tooltip_and_title_follow_the_unread_count();
    void overlay_follows_the_unread_count_data();
    void overlay_follows_the_unread_count();
    void attention_is_asked_only_from_the_background();
    void hidden_window_comes_back_data();
    void hidden_window_comes_back();
    void autostart_entry_follows_the_check_item();
    void failed_enable_leaves_the_item_unchecked();
    void quit_ends_with_status_zero_while_a_secondary_window_is_open();
    void cleanupTestCase();

  private:
    QString tooltip();
    /// Opaque pixels of the largest image in the item's IconPixmap, -1 when unreadable.
    int icon_opaque_pixels();
    std::optional<TrayMenuEntry> entry(const QString& label);
    // A missing entry gives -2, which equals neither 0 (off) nor 1 (on), so a polled comparison
    // goes on rather than mistaking a missing item for an unchecked one.
    int autostart_mark() {
        const auto e = entry(QStringLiteral("Iniciar com o sistema"));
        return e ? e->toggle_state : -2;
    }
    QString autostart_entry() const {
        return session_.home().autostart_dir() + QLatin1Char('/') +
               DesktopSession::app_identifier() + QStringLiteral(".desktop");
    }
    bool click(const QString& label);
    // Looks the window up afresh in each call by process and id. The id is needed because the
    // shell can have further windows; the lookup does not ask for mapped, so a hidden main window
    // is found as well.
    std::optional<X11Window> main_window() {
        for (const X11Window& w : session_.x11().top_level_windows()) {
            if (w.pid == shell_->pid() && w.id == main_window_id_) {
                return w;
            }
        }
        return std::nullopt;
    }

    mutable DesktopSession session_;
    std::unique_ptr<ShellProcess> shell_;
    DevToolsClient page_;
    bool page_has_focus(bool wanted);
    int attention_requests_after(const QString& args);

    QString item_;
    std::uint32_t main_window_id_ = 0;
    std::unique_ptr<X11Observer> observer_;
    QImage plain_icon_;
};

namespace {

// A blue square of the page's own, as the bytes of a PNG.
QString blue_badge_bytes() {
    // Must stay the same colour as `blue` in overlay_follows_the_unread_count_data(), and differ
    // from the red there, or the sample could not tell the two badges apart.
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(QColor(0x1d, 0x4e, 0xd8));
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    image.save(&png, "PNG");
    QStringList bytes;
    for (const char b : png.data()) {
        // char may be signed: the first byte of a PNG, 0x89, would then print as -119. The cast
        // gives 137, so the array starts with 137,80,78,71.
        bytes << QString::number(std::uint8_t(b));
    }
    return QLatin1Char('[') + bytes.join(QLatin1Char(',')) + QLatin1Char(']');
}

// The badge sits in the bottom-right quarter of the window's icon; its centre is sampled.
QColor badge_colour(const QImage& icon) {
    // For a 32 by 32 icon this reads pixel (24, 24). A missing icon gives an invalid colour, which
    // matches no expected badge, so the polling comparison tries again.
    return icon.isNull()
               ? QColor()
               : QColor::fromRgba(icon.pixel(icon.width() * 3 / 4, icon.height() * 3 / 4));
}

} // namespace

// Sets up in order of dependency: the pages before the shell loads them, the tray item and window
// before the page, and the plain icon before a case reports an unread count.
void TrayTest::initTestCase() {
    QString error;
    QVERIFY2(session_.start(&error), qPrintable(error));
    const auto page =
        HttpResponse::html("<!doctype html><html lang=pt-PT><meta "
                           "charset=utf-8><title>Feed</title><h1>Publicações</h1></html>");
    session_.server().set_response(QStringLiteral("/"), page);
    session_.server().set_response(QStringLiteral("/login"), page);
    session_.server().set_response(QStringLiteral("/outra"), page);
    shell_ = session_.start_shell(&error);
    QVERIFY2(shell_, qPrintable(error));

    // The condition itself stores the item: each poll assigns item_ anew until the shell has
    // registered one.
    QTRY_VERIFY2_WITH_TIMEOUT(!(item_ = session_.tray_item_of(shell_->pid())).isEmpty(),
                              qPrintable(shell_->standard_error()), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(
        session_.window_of(shell_->pid()) && session_.window_of(shell_->pid())->mapped, 60000);
    main_window_id_ = session_.window_of(shell_->pid())->id;
    // The login page's address is given so that the client attaches to the server's page and not
    // to the start page that precedes it.
    QVERIFY2(page_.attach_to_page(session_.devtools_port(),
                                  DesktopSession::server_base_url() + QStringLiteral("/login"),
                                  &error, 90000),
             qPrintable(error + QLatin1Char('\n') + shell_->standard_error()));
    observer_ = std::make_unique<X11Observer>(session_.xvfb().display());
    QVERIFY(observer_->connected());
    QTRY_VERIFY_WITH_TIMEOUT(!(plain_icon_ = observer_->icon(main_window_id_)).isNull(), 15000);
    QVERIFY2(wait_for_bridge(page_, &error), qPrintable(error));
}

// A missing tooltip becomes a text of its own, so a comparison fails with a readable value.
QString TrayTest::tooltip() {
    const auto tip = session_.tray().tooltip(item_);
    if (!tip) {
        return QStringLiteral("<no tooltip>");
    }
    // The tooltip's text is its title; a description would be a second line.
    return tip->description.isEmpty() ? tip->title
                                      : tip->title + QStringLiteral(" | ") + tip->description;
}

int TrayTest::icon_opaque_pixels() {
    // An item is named by service and object path together, or by the service alone:
    // ":1.42/StatusNotifierItem" splits into ":1.42" and "/StatusNotifierItem", and a name without
    // a slash gets that path as the default.
    const qsizetype slash = item_.indexOf(QLatin1Char('/'));
    const QString service = slash < 0 ? item_ : item_.left(slash);
    const QString path = slash < 0 ? QStringLiteral("/StatusNotifierItem") : item_.mid(slash);
    QDBusMessage m = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    m << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("IconPixmap");
    const QDBusMessage reply = session_.bus().connection().call(m, QDBus::BlockWithGui, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return -1;
    }
    // a(iiay): width, height and ARGB32 pixels in network byte order.
    const QDBusArgument arg =
        reply.arguments().at(0).value<QDBusVariant>().variant().value<QDBusArgument>();
    int best_area = 0;
    int opaque = 0;
    arg.beginArray();
    while (!arg.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray argb;
        arg.beginStructure();
        arg >> width >> height >> argb;
        arg.endStructure();
        // Keeps the largest image whose data has the right length, four bytes a pixel: 22 by 22
        // needs 1936. Starting from area 0 also skips images of no size.
        if (width * height <= best_area || argb.size() != qsizetype(width) * height * 4) {
            continue;
        }
        best_area = width * height;
        opaque = 0;
        for (qsizetype i = 0; i < argb.size(); i += 4) {
            // In network byte order the alpha value is the first of each four bytes. Anything
            // above zero counts, partly transparent pixels too.
            opaque += argb[i] != 0 ? 1 : 0;
        }
    }
    arg.endArray();
    return opaque;
}

std::optional<TrayMenuEntry> TrayTest::entry(const QString& label) {
    for (const TrayMenuEntry& e : session_.tray().menu(item_)) {
        if (e.label == label) {
            return e;
        }
    }
    return std::nullopt;
}

bool TrayTest::click(const QString& label) {
    QString error;
    const bool clicked = session_.tray().click_menu_entry(item_, label, &error);
    if (!clicked) {
        qWarning("%s", qPrintable(error));
    }
    return clicked;
}

void TrayTest::shell_registers_one_item_with_its_tooltip() {
    QStringList own;
    // The loop counts entries equal to item_, so a second registration under the same name gives 2
    // and fails.
    for (const QString& item : session_.tray().items()) {
        if (item == item_) {
            own << item;
        }
    }
    QCOMPARE(own.size(), 1);
    QCOMPARE(tooltip(), QStringLiteral("RUVIA"));
    // The application's icon, not an empty or invisible one.
    QVERIFY2(icon_opaque_pixels() > 0, qPrintable(QString::number(icon_opaque_pixels())));
}

void TrayTest::menu_lists_the_four_entries() {
    const QList<TrayMenuEntry> menu = session_.tray().menu(item_);
    // Each visible entry becomes one line of text, with its check state and a mark when disabled,
    // so one comparison covers order, labels and states, and a failure prints the differing line.
    QStringList shape;
    for (const TrayMenuEntry& e : menu) {
        if (!e.visible) {
            continue;
        }
        QString line = e.type == QStringLiteral("separator") ? QStringLiteral("---") : e.label;
        if (!e.toggle_type.isEmpty()) {
            line += QStringLiteral(" [%1 %2]").arg(e.toggle_type).arg(e.toggle_state);
        }
        if (!e.enabled) {
            line += QStringLiteral(" (disabled)");
        }
        shape << line;
    }
    // The first start switched start at sign-in on before the tray was built.
    QCOMPARE(shape, (QStringList{QStringLiteral("Abrir o RUVIA"),
                                 QStringLiteral("Iniciar com o sistema [checkmark 1]"),
                                 QStringLiteral("---"), QStringLiteral("Sair do RUVIA")}));
    QVERIFY(QFileInfo::exists(autostart_entry()));
}

// Rows run in this order against the same shell. "largest" is 2^32 - 1, the highest unsigned
// 32-bit count; "0 again" follows it to show the count going away, and leaves nothing unread. The
// served page is titled "Feed", so the expected titles do not come from it.
void TrayTest::tooltip_and_title_follow_the_unread_count_data() {
    QTest::addColumn<QString>("args");
    QTest::addColumn<QString>("tooltip");
    QTest::addColumn<QString>("title");
    QTest::addRow("3") << QStringLiteral("{count: 3}") << QStringLiteral("RUVIA · 3 por ler")
                       << QStringLiteral("(3) RUVIA");
    QTest::addRow("1") << QStringLiteral("{count: 1}") << QStringLiteral("RUVIA · 1 por ler")
                       << QStringLiteral("(1) RUVIA");
    QTest::addRow("12 with attention")
        << QStringLiteral("{count: 12, attention: true}") << QStringLiteral("RUVIA · 12 por ler")
        << QStringLiteral("(12) RUVIA");
    QTest::addRow("largest") << QStringLiteral("{count: 4294967295}")
                             << QStringLiteral("RUVIA · 4294967295 por ler")
                             << QStringLiteral("(4294967295) RUVIA");
    QTest::addRow("0 again") << QStringLiteral("{count: 0, attention: true}")
                             << QStringLiteral("RUVIA") << QStringLiteral("RUVIA");
}

void TrayTest::tooltip_and_title_follow_the_unread_count() {
    QFETCH(QString, args);
    QFETCH(QString, tooltip);
    QFETCH(QString, title);
    const PageReply reply = invoke_in_page(page_, QStringLiteral("set_unread"), args);
    QVERIFY2(reply.fulfilled && reply.value.isNull(), qPrintable(reply.describe()));
    QTRY_COMPARE_WITH_TIMEOUT(this->tooltip(), tooltip, 15000);
    // An absent window reads as an empty title instead of dereferencing an empty optional, and the
    // poll goes on.
    QTRY_COMPARE_WITH_TIMEOUT(main_window() ? main_window()->title : QString(), title, 15000);
}

void TrayTest::overlay_follows_the_unread_count_data() {
    QTest::addColumn<QString>("args");
    QTest::addColumn<QColor>("badge"); // invalid: the plain icon again

    const QColor red(0xdc, 0x26, 0x26);
    const QColor blue(0x1d, 0x4e, 0xd8);
    QTest::addRow("unread badge") << QStringLiteral("{count: 2}") << red;
    QTest::addRow("page's own badge")
        << QStringLiteral("{count: 2, badge: %1}").arg(blue_badge_bytes()) << blue;
    // Bytes that are no image, and the empty list below, are expected to fall back to the red
    // badge rather than fail the call.
    QTest::addRow("undecodable badge") << QStringLiteral("{count: 2, badge: [1, 2, 3]}") << red;
    QTest::addRow("empty badge") << QStringLiteral("{count: 1, badge: []}") << red;
    // A count of 0 wins over a badge sent along with it; being the last row, it also leaves the
    // plain icon.
    QTest::addRow("0 removes it") << QStringLiteral("{count: 0, badge: %1}").arg(blue_badge_bytes())
                                  << QColor();
}

void TrayTest::overlay_follows_the_unread_count() {
    QFETCH(QString, args);
    QFETCH(QColor, badge);
    const PageReply reply = invoke_in_page(page_, QStringLiteral("set_unread"), args);
    QVERIFY2(reply.fulfilled && reply.value.isNull(), qPrintable(reply.describe()));
    if (badge.isValid()) {
        QTRY_COMPARE_WITH_TIMEOUT(badge_colour(observer_->icon(main_window_id_)), badge, 15000);
    } else {
        // Compares the whole image rather than the one sampled point, so no rest of a badge can go
        // unnoticed.
        QTRY_COMPARE_WITH_TIMEOUT(observer_->icon(main_window_id_), plain_icon_, 15000);
    }
}

// Whether the main window's page has the focus, as the engine sees it, settles on wanted.
bool TrayTest::page_has_focus(bool wanted) {
    // Returns whether the wanted state was reached, not the focus itself: page_has_focus(false) is
    // true once the focus is gone. An evaluation that fails counts for neither state and is tried
    // again.
    return wait_until(
        [&] {
            QString error;
            const auto focus = page_.evaluate(QStringLiteral("document.hasFocus()"), &error, 5000);
            return focus && focus->toBool() == wanted;
        },
        15000);
}

// Discards the requests left from earlier steps first, so the result belongs to this call. -1
// marks a refused call; it fails both the callers' checks for 0 and those for more than 0.
int TrayTest::attention_requests_after(const QString& args) {
    (void)observer_->take_attention_requests(main_window_id_);
    const PageReply reply = invoke_in_page(page_, QStringLiteral("set_unread"), args);
    if (!reply.fulfilled) {
        qWarning("%s", qPrintable(reply.describe()));
        return -1;
    }
    // The next answered call shows the shell's event loop has long finished the first one.
    (void)invoke_in_page(page_, QStringLiteral("server_url"), QStringLiteral("undefined"));
    return observer_->take_attention_requests(main_window_id_);
}

void TrayTest::attention_is_asked_only_from_the_background() {
    // In the foreground: the window is focused, so nothing flashes.
    QVERIFY(invoke_in_page(page_, QStringLiteral("show_window"), QStringLiteral("undefined"))
                .fulfilled);
    QVERIFY2(page_has_focus(true), "the main window did not get the focus");
    QCOMPARE(attention_requests_after(QStringLiteral("{count: 12, attention: true}")), 0);

    // Another window takes the focus.
    QVERIFY(observer_->focus_own_window());
    QVERIFY2(page_has_focus(false), "the main window kept the focus");
    // Attention needs three things together: the window in the background, a count above 0 and
    // attention set to true. An absent flag, null and false are alike.
    QCOMPARE(attention_requests_after(QStringLiteral("{count: 12}")), 0);
    QCOMPARE(attention_requests_after(QStringLiteral("{count: 12, attention: null}")), 0);
    QCOMPARE(attention_requests_after(QStringLiteral("{count: 12, attention: false}")), 0);
    QCOMPARE(attention_requests_after(QStringLiteral("{count: 0, attention: true}")), 0);
    // The same observer must see a request here, which shows that the zeros above were not due to
    // it missing them. The exact number is left open.
    QVERIFY(attention_requests_after(QStringLiteral("{count: 12, attention: true}")) > 0);
    QTRY_COMPARE_WITH_TIMEOUT(main_window() ? main_window()->title : QString(),
                              QStringLiteral("(12) RUVIA"), 15000);

    // Back in front, and nothing unread, for the tests that follow.
    QVERIFY(invoke_in_page(page_, QStringLiteral("show_window"), QStringLiteral("undefined"))
                .fulfilled);
    QVERIFY(invoke_in_page(page_, QStringLiteral("set_unread"), QStringLiteral("{count: 0}"))
                .fulfilled);
    QTRY_COMPARE_WITH_TIMEOUT(tooltip(), QStringLiteral("RUVIA"), 15000);
}

void TrayTest::hidden_window_comes_back_data() {
    QTest::addColumn<bool>("from_menu");
    QTest::addRow("left click on the icon") << false;
    QTest::addRow("Abrir o RUVIA") << true;
}

void TrayTest::hidden_window_comes_back() {
    QFETCH(bool, from_menu);
    QVERIFY(main_window());
    // Closing is expected to hide the window, not destroy it: main_window() must still find the
    // same id, now unmapped.
    QVERIFY(session_.x11().request_close(main_window_id_));
    QTRY_VERIFY_WITH_TIMEOUT(main_window() && !main_window()->mapped, 15000);

    QString error;
    if (from_menu) {
        QVERIFY(click(QStringLiteral("Abrir o RUVIA")));
    } else {
        QVERIFY2(session_.tray().activate(item_, &error), qPrintable(error));
    }
    QTRY_VERIFY_WITH_TIMEOUT(main_window() && main_window()->mapped, 15000);
    QCOMPARE(main_window()->width, 1280);
    QCOMPARE(main_window()->height, 820);
    QVERIFY(shell_->running());
}

// Expects the entry switched on, as the first start left it, and switches it off and on again, so
// the next case finds the same state.
void TrayTest::autostart_entry_follows_the_check_item() {
    QCOMPARE(autostart_mark(), 1);
    QVERIFY(QFileInfo::exists(autostart_entry()));

    QVERIFY(click(QStringLiteral("Iniciar com o sistema")));
    QTRY_COMPARE_WITH_TIMEOUT(autostart_mark(), 0, 15000);
    // The mark is polled but the file is looked at once, so the entry must be gone by the time the
    // mark reads 0.
    QVERIFY(!QFileInfo::exists(autostart_entry()));

    QVERIFY(click(QStringLiteral("Iniciar com o sistema")));
    QTRY_COMPARE_WITH_TIMEOUT(autostart_mark(), 1, 15000);
    QVERIFY(QFileInfo::exists(autostart_entry()));
    QFile file(autostart_entry());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY2(text.contains(QStringLiteral("Exec=")) && text.contains(QStringLiteral("Name=RUVIA")),
             qPrintable(text));
}

void TrayTest::failed_enable_leaves_the_item_unchecked() {
    QVERIFY(click(QStringLiteral("Iniciar com o sistema")));
    QTRY_COMPARE_WITH_TIMEOUT(autostart_mark(), 0, 15000);

    // A file where the autostart folder belongs: the entry cannot be written (even as root).
    const QString folder = session_.home().autostart_dir();
    QVERIFY(QDir(folder).removeRecursively());
    {
        // Opening for writing creates the file, and the inner scope closes it before the click.
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    QVERIFY(click(QStringLiteral("Iniciar com o sistema")));
    // The menu machinery may flip the mark on the click itself; the handler sets it back from
    // the registration's real state. Settled once the next call through the loop is answered.
    QVERIFY(
        invoke_in_page(page_, QStringLiteral("server_url"), QStringLiteral("undefined")).fulfilled);
    QTRY_COMPARE_WITH_TIMEOUT(autostart_mark(), 0, 15000);
    // The failed attempt must leave the blocking file alone rather than replace it by a folder.
    QVERIFY(QFileInfo(folder).isFile());

    // Now neither file nor folder exists, so enabling has to create the folder as well before it
    // can write the entry.
    QVERIFY(QFile::remove(folder));
    QVERIFY(click(QStringLiteral("Iniciar com o sistema")));
    QTRY_COMPARE_WITH_TIMEOUT(autostart_mark(), 1, 15000);
    QVERIFY(QFileInfo::exists(autostart_entry()));
    QVERIFY(shell_->running());
}

void TrayTest::quit_ends_with_status_zero_while_a_secondary_window_is_open() {
    QString error;
    // As the user's click would: a pop-up without one is refused.
    const auto opened = page_.evaluate(QStringLiteral("!!window.open('%1/outra', '_blank')")
                                           .arg(DesktopSession::server_base_url()),
                                       &error, 15000, true);
    QVERIFY2(opened && opened->toBool(), qPrintable(error));
    // Counts the process's mapped windows, so 2 means the main window and the pop-up are both on
    // screen.
    const auto mapped_windows = [&] {
        int n = 0;
        for (const X11Window& w : session_.x11().top_level_windows()) {
            n += w.pid == shell_->pid() && w.mapped ? 1 : 0;
        }
        return n;
    };
    QTRY_COMPARE_WITH_TIMEOUT(mapped_windows(), 2, 30000);

    page_.detach();
    QVERIFY(click(QStringLiteral("Sair do RUVIA")));
    const auto status = shell_->wait_for_exit(30000);
    QVERIFY2(status.has_value(), qPrintable(shell_->standard_error()));
    QCOMPARE(*status, 0);
    // The item goes with the process.
    QTRY_VERIFY_WITH_TIMEOUT(
        session_.tray_item_of(shell_->pid()).isEmpty() || !session_.tray().tooltip(item_), 15000);
}

// Runs even when initTestCase() failed, so shell_ may be null. After the quit case both calls meet
// a page already detached and a process already ended.
void TrayTest::cleanupTestCase() {
    page_.detach();
    if (shell_) {
        shell_->stop();
    }
}

// QImage and QColor work without a GUI application object, so the core application this macro
// creates is enough.
QTEST_GUILESS_MAIN(TrayTest)
#include "TrayTest.moc"
