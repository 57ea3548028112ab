#include "platform/qt/WebPage.h"

#include "platform/LocalOrigin.h"
#include "platform/qt/WhoAsked.h"

#include <QPointer>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>

namespace ruvia::platform {

namespace {

std::string text_of(const QUrl& url) {
    return url.toString(QUrl::FullyEncoded).toStdString();
}

/// What the engine shows, without asking, in place of a page it refused to load (an address
/// too long for it, a blocked navigation).
bool engine_made(const QUrl& url) {
    return url.scheme() == QLatin1String("about") && url.fragment() == QLatin1String("blocked");
}

/// Schemes a frame may load inside the page; anything else would leave the engine.
bool frame_may_load(const QUrl& url) {
    static const QStringList schemes = {QStringLiteral("http"),  QStringLiteral("https"),
                                        QStringLiteral("about"), QStringLiteral("blob"),
                                        QStringLiteral("data"),  QStringLiteral("filesystem")};
    return schemes.contains(url.scheme().toLower());
}

} // namespace

WebPage::WebPage(QWebEngineProfile* profile, Window& window, NavigationHandler on_navigation,
                 NewWindowHandler on_new_window, QObject* parent)
    : QWebEnginePage(profile, parent), window_(window), on_navigation_(std::move(on_navigation)),
      on_new_window_(std::move(on_new_window)) {
    // The engine puts its blocked page in the window without asking the navigation handler
    // (an address too long for it): step back to the page it replaced, which loads again.
    connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        if (engine_made(url) && history()->canGoBack()) {
            // Once the engine has finished committing it (a step back from inside is lost).
            QTimer::singleShot(0, this, [this] {
                if (engine_made(this->url()) && history()->canGoBack()) {
                    history()->back();
                }
            });
        }
    });
    // Another program's scheme without a user action never reaches acceptNavigationRequest: the
    // engine refuses it on its own and reports a failed load. The handler hears of it as such
    // (it refuses and says so); a refusal of the handler's own is not reported twice.
    connect(this, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        const bool ended = info.status() == QWebEngineLoadingInfo::LoadFailedStatus ||
                           info.status() == QWebEngineLoadingInfo::LoadStoppedStatus;
        if (!ended || frame_may_load(info.url()) || !on_navigation_) {
            return;
        }
        if (info.url() == last_asked_) {
            last_asked_.clear();
            return;
        }
        (void)on_navigation_(window_, PageRequest{text_of(info.url()), false, false});
    });
    connect(this, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) {
                // Not opening the request denies it; createWindow() below refuses as well.
                if (!on_new_window_) {
                    return;
                }
                PageRequest page_request{text_of(request.requestedUrl()), request.isUserInitiated(),
                                         false};
                if (!page_request.user_action) {
                    on_new_window_(window_, page_request);
                    return;
                }
                // The engine does not say which frame asked: what the user did lately does.
                WhoAsked* who = WhoAsked::of(this);
                if (!who) {
                    page_request.from_other_origin_frame = true;
                    on_new_window_(window_, page_request);
                    return;
                }
                QPointer<WebPage> self(this);
                who->foreign_action([self, page_request](std::optional<bool> foreign) mutable {
                    if (!self || !self->on_new_window_) {
                        return;
                    }
                    // No answer: judged as foreign.
                    page_request.from_other_origin_frame = foreign.value_or(true);
                    self->on_new_window_(self->window_, page_request);
                });
            });
}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) {
    if (!is_main_frame) {
        // A frame leaving the engine (another program's scheme) would be opened by the engine
        // itself, out of the window's handler: refused.
        return frame_may_load(url) ||
               url.scheme() == QString::fromUtf8(local_scheme.data(),
                                                 static_cast<qsizetype>(local_scheme.size()));
    }
    if (!on_navigation_) {
        return true;
    }
    // The engine asks about another program's scheme only after a user action (its unknown-scheme
    // policy, set with the profile); without one it refuses such a navigation on its own.
    last_asked_ = url;
    return on_navigation_(window_, PageRequest{text_of(url), true, false});
}

QWebEnginePage* WebPage::createWindow(WebWindowType) {
    return nullptr;
}

} // namespace ruvia::platform
