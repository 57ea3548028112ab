#pragma once

#include "platform/qt/OwnOrigins.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>
#include <deque>
#include <functional>
#include <optional>

class QWebEnginePage;
class QWebEngineView;

namespace ruvia::platform {

/// What the engine tells about who started something in a page, for the decisions that must
/// not rest on the address alone (sign-in dialogs, new windows, questions, print, downloads):
/// - the initiator of each request, from the page's request interceptor: a request for one of
///   our addresses that a document of another origin started (a fetch, an image, a frame it
///   loads, a navigation of its own frame) is remembered for a while;
/// - the user's recent actions in frames of another origin, seen from the top document in a
///   world of its own that the page cannot reach: a real click whose point lies in such a
///   frame, or the focus (which a click or a key gives the frame) held by one at any moment of
///   the last seconds. Focus the frame hands back afterwards is still counted, for as long as
///   the engine lets the action open something;
/// - print() called by the top document itself (which a frame cannot do in its name).
/// Lives on the page; event-loop thread.
class WhoAsked final : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
  public:
    WhoAsked(QWebEnginePage* page, QWebEngineView* view, OwnOrigins own);

    /// The one on page, if the page has one.
    static WhoAsked* of(const QWebEnginePage* page);

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

    /// A document of another origin asked for url lately; takes one such request off the list
    /// (each sign-in challenge answers one request).
    bool take_foreign_request(const QUrl& url);
    /// The same, without taking it (a download may follow several requests of one address).
    bool foreign_request(const QUrl& url) const;
    /// Whether the user had acted in a frame of another origin when the latest such request
    /// for url was made (asked of the page as the request went out); false while unknown.
    bool foreign_request_acted(const QUrl& url) const;

    /// Answers, once the top document has said, whether the user acted in a frame of another
    /// origin within the time a user action lets a page open something; nullopt when the page
    /// could not say (gone, or without the shell's world).
    void foreign_action(std::function<void(std::optional<bool> foreign)> answer);
    /// Answers whether the top document itself called print() since the last question.
    void top_printed(std::function<void(bool ours)> answer);

  Q_SIGNALS:
    /// A real click or key in the page, or a navigation of the window's page.
    void user_acted();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Asked {
        QUrl url;
        qint64 at_ms;
        quint64 number;
        bool acted = false;
    };
    void forget_old();
    void watch_input(QObject* target);

    QWebEnginePage* page_;
    QPointer<QWebEngineView> view_;
    QPointer<QObject> watched_;
    OwnOrigins own_;
    QElapsedTimer clock_;
    std::deque<Asked> foreign_;
    quint64 next_number_ = 0;
};

} // namespace ruvia::platform
