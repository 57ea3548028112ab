#pragma once

#include "platform/qt/OwnOrigins.h"

#include <QObject>

class QWebEnginePage;
class QWidget;

namespace ruvia::platform {

/// Full screen for a window's page: a request from one of the shell's own origins puts the
/// window in full screen; leaving it (the page, or Esc through the page's exit action) gives
/// the window back its earlier state. Requests from other origins are refused.
class FullScreenHandler final : public QObject {
    Q_OBJECT
  public:
    FullScreenHandler(QWebEnginePage* page, QWidget* window, OwnOrigins own);

    bool active() const { return active_; }

  Q_SIGNALS:
    void changed(bool full_screen);

  private:
    QWidget* window_;
    OwnOrigins own_;
    bool active_ = false;
    Qt::WindowStates before_;
};

} // namespace ruvia::platform
