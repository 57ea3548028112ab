// The yardstick of bench/side-by-side: the least a Qt program needs to show a web page, one
// QWebEngineView with the engine's default profile and nothing else. Closing the window hides
// it, as the shell's main window does, so the hidden figures compare like with like.
// Run: build/<dir>/bench/bare_view URL
#include <QApplication>
#include <QCloseEvent>
#include <QWebEngineView>

namespace {

class View final : public QWebEngineView {
  protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        hide();
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) {
        return 2;
    }
    View view;
    view.resize(1280, 820);
    view.load(QUrl::fromUserInput(QString::fromLocal8Bit(argv[1])));
    view.show();
    return application.exec();
}
