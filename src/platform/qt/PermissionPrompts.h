#pragma once

#include "platform/qt/OwnOrigins.h"
#include "platform/qt/PagePermission.h"
#include "platform/qt/RememberedChoices.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <optional>
#include <vector>

class QWebEnginePage;
class QWebEngineProfile;
class QWidget;

namespace ruvia::platform {

/// The answers to pages' permission requests (camera, microphone, screen, notifications,
/// location, pointer lock). A request from one of the shell's own origins, in any window, is put
/// to the user once ("O RUVIA quer usar a câmara. Permitir?"); the answer holds for that origin
/// and feature (kept across restarts with remember_with()), except that sharing the screen is
/// asked every time. Any other origin is refused without a question, and so is reading the
/// clipboard or the list of installed fonts, whoever asks, and the pointer asked for right after
/// the user acted in a frame of another origin. Every request is answered. Lives on the profile;
/// event-loop thread.
class PermissionPrompts final : public QObject {
    Q_OBJECT
  public:
    /// The user's answer; none when the question went away unanswered (a refusal for the
    /// waiting requests that is not kept).
    using Answer = std::function<void(std::optional<bool> allowed)>;
    /// Puts text to the user over parent and calls answer exactly once.
    using Question = std::function<void(QWidget* parent, const QString& text, Answer answer)>;

    PermissionPrompts(QWebEngineProfile* profile, OwnOrigins own, QString product_name);

    /// Replaces the question (the default is a message box with "Permitir" and "Recusar").
    void set_question(Question question) { question_ = std::move(question); }
    /// Keeps the answers there as well, so that they hold after a restart.
    void remember_with(RememberedChoices* choices) { choices_ = choices; }
    /// Answers page's requests from now on; window is the parent of its questions.
    void watch(QWebEnginePage* page, QWidget* window);

    /// "O RUVIA quer usar a câmara e o microfone. Permitir?"
    static QString question_text(const QString& product_name, PermissionKind kind);
    /// The question for origin: as above, except for sharing the screen ("Partilhar todo o
    /// ecrã com https://…?"), which is asked each time and never remembered.
    static QString question_text(const QString& product_name, PermissionKind kind,
                                 const QUrl& origin);
    static bool shares_the_screen(PermissionKind kind);

    /// The default question, as a window-modal message box.
    static void ask_with_message_box(QWidget* parent, const QString& text, Answer answer);

  Q_SIGNALS:
    /// A page asked, before any answer (origin is the asking document's).
    void request_arrived(const QUrl& origin);

  private:
    struct Waiting {
        QUrl origin;
        std::function<void(bool)> answer;
    };
    using Key = QPair<QString, int>;

    void requested(QWebEnginePage* page, QWidget* window, PermissionRequest request);
    void decide(QWidget* window, PermissionRequest request);
    void answered(const Key& key, PermissionKind kind, std::optional<bool> allowed);

    OwnOrigins own_;
    QString product_name_;
    Question question_;
    QMap<Key, bool> decisions_;
    QPointer<RememberedChoices> choices_;
    QMap<Key, std::vector<Waiting>> waiting_;
};

} // namespace ruvia::platform
