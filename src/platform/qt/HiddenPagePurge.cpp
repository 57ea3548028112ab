#include "platform/qt/HiddenPagePurge.h"

#include <QWebEnginePage>

namespace ruvia::platform {

using State = QWebEnginePage::LifecycleState;

HiddenPagePurge::HiddenPagePurge(QWebEnginePage* page, std::chrono::milliseconds interval,
                                 QObject* parent)
    : QObject(parent), page_(page) {
    timer_.setInterval(interval);
    connect(&timer_, &QTimer::timeout, this, &HiddenPagePurge::purge);
}

void HiddenPagePurge::start() {
    timer_.start();
}

void HiddenPagePurge::stop() {
    timer_.stop();
    resume();
}

void HiddenPagePurge::purge() {
    if (!page_ || page_->lifecycleState() != State::Active ||
        page_->recommendedState() == State::Active) {
        return;
    }
    // Set first: whoever hears the page freeze may stop() us at once, and that must resume it.
    frozen_by_us_ = true;
    page_->setLifecycleState(State::Frozen);
    if (page_->lifecycleState() == State::Frozen || !frozen_by_us_) {
        ++purges_;
    }
    if (frozen_by_us_) {
        QTimer::singleShot(0, this, &HiddenPagePurge::resume);
    }
}

void HiddenPagePurge::resume() {
    if (!frozen_by_us_) {
        return;
    }
    frozen_by_us_ = false;
    if (page_ && page_->lifecycleState() == State::Frozen) {
        page_->setLifecycleState(State::Active);
    }
}

} // namespace ruvia::platform
