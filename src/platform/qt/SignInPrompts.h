#pragma once

#include "platform/qt/OwnOrigins.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QAuthenticator;
class QWebEnginePage;
class QWidget;

namespace ruvia::platform {

/// Sign-in for HTTP authentication (Basic, Digest) of the shell's own origins and of the proxy:
/// the user is asked for a user name and a password, with the host and the realm shown. A
/// foreign origin is never asked for; a request that is not answered by the user (Cancel, a
/// foreign origin, no window) is cancelled, so the server's own 401 page stays and nothing is
/// ever sent with empty credentials. The password is handed to the engine and kept nowhere
/// else. A request that a document of another origin started (a fetch, an image or a frame of
/// one of our addresses) gets no dialog either. One dialog at a time: a request that comes while
/// one is open is cancelled; after "Cancelar" the same origin and realm get no dialog until the
/// user acts in the page again (a click, a key, a navigation). Windows integrated sign-in
/// (Negotiate, NTLM) does not come here: the engine answers it for the hosts of its
/// authentication allow-list. Lives on the page; event-loop thread.
class SignInPrompts final : public QObject {
    Q_OBJECT
  public:
    struct Credentials {
        QString user;
        QString password;
    };
    struct Request {
        QString host;  ///< the server's or the proxy's host name
        QString realm; ///< as the server named it; may be empty
        bool proxy = false;
    };
    /// Asks the user (modal over parent); nullopt for Cancel.
    using Ask = std::function<std::optional<Credentials>(QWidget* parent, const Request& request)>;

    SignInPrompts(QWebEnginePage* page, QWidget* window, OwnOrigins own);

    /// Replaces the dialog (the default is ask_with_dialog).
    void set_ask(Ask ask) { ask_ = std::move(ask); }

    /// The sign-in dialog: user name, password, "Iniciar sessão" (only with a user name) and
    /// "Cancelar".
    static std::optional<Credentials> ask_with_dialog(QWidget* parent, const Request& request);

  private:
    void answer(QAuthenticator* authenticator, const Request& request, const QString& key);

    QWebEnginePage* page_;
    QPointer<QWidget> window_;
    OwnOrigins own_;
    Ask ask_;
    bool asking_ = false;
    QSet<QString> declined_; ///< origin and realm the user said "Cancelar" to
};

} // namespace ruvia::platform
