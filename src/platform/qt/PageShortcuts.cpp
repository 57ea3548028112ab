#include "platform/qt/PageShortcuts.h"

#include <QChildEvent>
#include <QShortcut>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWheelEvent>
#include <array>
#include <cmath>

namespace ruvia::platform {

namespace {

constexpr std::array<double, 17> kZoomSteps = {0.25, 0.33, 0.5,  0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                               1.25, 1.5,  1.75, 2.0,  2.5,  3.0, 4.0, 5.0};
constexpr double kSameZoom = 0.005;

} // namespace

PageShortcuts::PageShortcuts(QWebEngineView* view, QWidget* window, Actions actions)
    : QObject(window), view_(view), window_(window), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("ruvia-page-shortcuts"));
    const auto zoom_in = [this] { zoom(1); };
    const auto zoom_out = [this] { zoom(-1); };
    const auto zoom_reset = [this] { zoom(0); };
    add(QKeySequence(Qt::CTRL | Qt::Key_Plus), zoom_in);
    add(QKeySequence(Qt::CTRL | Qt::Key_Equal), zoom_in);
    add(QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Plus), zoom_in);
    add(QKeySequence(Qt::CTRL | Qt::Key_Minus), zoom_out);
    add(QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Minus), zoom_out);
    add(QKeySequence(Qt::CTRL | Qt::Key_0), zoom_reset);
    add(QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_0), zoom_reset);
    const auto reload = [this] { view_->page()->triggerAction(QWebEnginePage::Reload); };
    add(QKeySequence(Qt::Key_F5), reload);
    add(QKeySequence(Qt::CTRL | Qt::Key_R), reload);
    add(QKeySequence(Qt::ALT | Qt::Key_Left),
        [this] { view_->page()->triggerAction(QWebEnginePage::Back); });
    add(QKeySequence(Qt::ALT | Qt::Key_Right),
        [this] { view_->page()->triggerAction(QWebEnginePage::Forward); });
    if (actions_.find) {
        add(QKeySequence(Qt::CTRL | Qt::Key_F), actions_.find);
    }
    if (actions_.print) {
        add(QKeySequence(Qt::CTRL | Qt::Key_P), actions_.print);
    }
    escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), window_);
    escape_->setContext(Qt::WindowShortcut);
    escape_->setEnabled(false);
    connect(escape_, &QShortcut::activated, this,
            [this] { view_->page()->triggerAction(QWebEnginePage::ExitFullScreen); });

    view_->installEventFilter(this);
    watch_children();
}

void PageShortcuts::add(const QKeySequence& keys, std::function<void()> action) {
    auto* shortcut = new QShortcut(keys, window_);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, std::move(action));
}

double PageShortcuts::zoom_step(double current, int direction) {
    if (direction == 0) {
        return 1.0;
    }
    if (direction > 0) {
        for (double step : kZoomSteps) {
            if (step > current + kSameZoom) {
                return step;
            }
        }
        return kZoomSteps.back();
    }
    for (auto it = kZoomSteps.rbegin(); it != kZoomSteps.rend(); ++it) {
        if (*it < current - kSameZoom) {
            return *it;
        }
    }
    return kZoomSteps.front();
}

void PageShortcuts::zoom(int direction) {
    view_->setZoomFactor(zoom_step(view_->zoomFactor(), direction));
    Q_EMIT zoomed(view_->zoomFactor());
}

void PageShortcuts::set_full_screen(bool full_screen) {
    escape_->setEnabled(full_screen);
}

// The engine draws into a child widget of the view that it makes (and may replace) itself:
// every child gets the filter as it arrives.
void PageShortcuts::watch_children() {
    for (QObject* child : view_->children()) {
        if (child->isWidgetType()) {
            child->installEventFilter(this);
        }
    }
}

bool PageShortcuts::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_) {
        if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished) {
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (child && child->isWidgetType()) {
                child->removeEventFilter(this);
                child->installEventFilter(this);
            }
        }
    }
    if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers().testFlag(Qt::ControlModifier)) {
            wheel_remainder_ += wheel->angleDelta().y();
            while (std::abs(wheel_remainder_) >= QWheelEvent::DefaultDeltasPerStep) {
                const int direction = wheel_remainder_ > 0 ? 1 : -1;
                wheel_remainder_ -= direction * QWheelEvent::DefaultDeltasPerStep;
                zoom(direction);
            }
            wheel->accept();
            return true;
        }
        wheel_remainder_ = 0;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ruvia::platform
