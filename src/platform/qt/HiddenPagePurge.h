#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>

class QWebEnginePage;

namespace ruvia::platform {

/// Bounds what a hidden page that keeps working leaves behind. Such a page allocates steadily
/// (every message it hears, every call it makes) and the engine collects that garbage only when
/// its heap limits are reached, hours later: the renderer grows all day in the tray. A moment's
/// freeze of a page in a background renderer is answered by the engine with a memory purge (a
/// full collection, caches dropped); the page is resumed on the next turn of the event loop, and
/// what arrived in between waits in its queues and runs then. So, every interval while the page
/// is hidden, the page is frozen and resumed, but only when the engine itself recommends
/// freezing it (nothing audible or captured, no DevTools attached).
class HiddenPagePurge final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HiddenPagePurge)
  public:
    HiddenPagePurge(QWebEnginePage* page, std::chrono::milliseconds interval,
                    QObject* parent = nullptr);

    /// The page has gone hidden: purge every interval from now on.
    void start();
    /// The page is about to be shown: no more purges, and a frozen page is resumed at once.
    void stop();
    bool running() const { return timer_.isActive(); }
    /// Freezes (and so purges) counted since construction.
    int purges() const { return purges_; }

  private:
    void purge();
    void resume();

    QPointer<QWebEnginePage> page_;
    QTimer timer_;
    bool frozen_by_us_ = false;
    int purges_ = 0;
};

} // namespace ruvia::platform
