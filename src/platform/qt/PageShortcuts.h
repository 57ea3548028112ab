#pragma once

#include <QObject>
#include <functional>

class QShortcut;
class QWebEngineView;
class QWidget;

namespace ruvia::platform {

/// A window's browser keys: Ctrl + plus / minus / 0 and Ctrl + wheel zoom the page in the
/// browsers' steps (25 % to 500 %), F5 and Ctrl+R reload, Alt+Left / Alt+Right go back and
/// forward, Ctrl+F finds, Ctrl+P prints, Esc leaves full screen (only while in it).
class PageShortcuts final : public QObject {
    Q_OBJECT
  public:
    struct Actions {
        std::function<void()> find;
        std::function<void()> print;
    };

    PageShortcuts(QWebEngineView* view, QWidget* window, Actions actions);

    /// The zoom factor after one step from current: direction > 0 in, < 0 out, 0 back to 100 %.
    static double zoom_step(double current, int direction);

    /// Esc takes the page out of full screen only while enabled.
    void set_full_screen(bool full_screen);

  Q_SIGNALS:
    /// After the user changed the zoom (keys or wheel).
    void zoomed(double factor);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void add(const QKeySequence& keys, std::function<void()> action);
    void zoom(int direction);
    void watch_children();

    QWebEngineView* view_;
    QWidget* window_;
    Actions actions_;
    QShortcut* escape_ = nullptr;
    int wheel_remainder_ = 0;
};

} // namespace ruvia::platform
