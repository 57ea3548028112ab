#include "platform/qt/PermissionPrompts.h"

#include "platform/qt/RememberedChoices.h"
#include "platform/qt/WhoAsked.h"

#include <QMessageBox>
#include <QPushButton>
#include <QWebEngineProfile>
#include <QWidget>
#include <memory>

namespace ruvia::platform {

namespace {

QString origin_key(const QUrl& origin) {
    return origin
        .adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                  QUrl::RemoveFragment)
        .toString(QUrl::FullyEncoded);
}

QString what(QWebEnginePage::Feature feature) {
    switch (feature) {
    case QWebEnginePage::Notifications:
        return QStringLiteral("mostrar notificações");
    case QWebEnginePage::Geolocation:
        return QStringLiteral("saber a sua localização");
    case QWebEnginePage::MediaAudioCapture:
        return QStringLiteral("usar o microfone");
    case QWebEnginePage::MediaVideoCapture:
        return QStringLiteral("usar a câmara");
    case QWebEnginePage::MediaAudioVideoCapture:
        return QStringLiteral("usar a câmara e o microfone");
    case QWebEnginePage::MouseLock:
        return QStringLiteral("controlar o ponteiro do rato");
    case QWebEnginePage::DesktopVideoCapture:
        return QStringLiteral("partilhar o seu ecrã");
    case QWebEnginePage::DesktopAudioVideoCapture:
        return QStringLiteral("partilhar o seu ecrã e o som do computador");
    }
    return QStringLiteral("usar uma função do computador");
}

} // namespace

PermissionPrompts::PermissionPrompts(QWebEngineProfile* profile, OwnOrigins own,
                                     QString product_name)
    : QObject(profile), own_(std::move(own)), product_name_(std::move(product_name)),
      question_(&PermissionPrompts::ask_with_message_box) {
    setObjectName(QStringLiteral("ruvia-permission-prompts"));
}

QString PermissionPrompts::question_text(const QString& product_name,
                                         QWebEnginePage::Feature feature) {
    return QStringLiteral("O %1 quer %2. Permitir?").arg(product_name, what(feature));
}

bool PermissionPrompts::shares_the_screen(QWebEnginePage::Feature feature) {
    return feature == QWebEnginePage::DesktopVideoCapture ||
           feature == QWebEnginePage::DesktopAudioVideoCapture;
}

QString PermissionPrompts::question_text(const QString& product_name,
                                         QWebEnginePage::Feature feature, const QUrl& origin) {
    // The engine shares the whole screen (it offers no choice of window or area), so the
    // question says so, and names who gets it.
    if (feature == QWebEnginePage::DesktopVideoCapture) {
        return QStringLiteral("Partilhar todo o ecrã com %1?").arg(origin_key(origin));
    }
    if (feature == QWebEnginePage::DesktopAudioVideoCapture) {
        return QStringLiteral("Partilhar todo o ecrã e o som do computador com %1?")
            .arg(origin_key(origin));
    }
    return question_text(product_name, feature);
}

void PermissionPrompts::ask_with_message_box(QWidget* parent, const QString& text, Answer answer) {
    auto* box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("ruvia-permission-question"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Question);
    box->setWindowTitle(parent ? parent->window()->windowTitle() : QString());
    box->setText(text);
    QPushButton* allow = box->addButton(QStringLiteral("Permitir"), QMessageBox::AcceptRole);
    QPushButton* refuse = box->addButton(QStringLiteral("Recusar"), QMessageBox::RejectRole);
    box->setDefaultButton(refuse);
    box->setEscapeButton(refuse);
    auto once = std::make_shared<Answer>(std::move(answer));
    QObject::connect(box, &QMessageBox::finished, box, [box, allow, once] {
        if (*once) {
            auto call = std::move(*once);
            *once = nullptr;
            call(box->clickedButton() == allow);
        }
    });
    // A box that goes with its window leaves the question unanswered.
    QObject::connect(box, &QObject::destroyed, [once] {
        if (*once) {
            auto call = std::move(*once);
            *once = nullptr;
            call(std::nullopt);
        }
    });
    box->open();
}

void PermissionPrompts::watch(QWebEnginePage* page, QWidget* window) {
    QPointer<QWidget> guarded(window);
    connect(page, &QWebEnginePage::featurePermissionRequested, this,
            [this, page, guarded](const QUrl& origin, QWebEnginePage::Feature feature) {
                requested(page, guarded, origin, feature);
            });
}

void PermissionPrompts::requested(QWebEnginePage* page, QWidget* window, const QUrl& origin,
                                  QWebEnginePage::Feature feature) {
    if (!own_.contains(origin) || !own_.contains(page->url())) {
        page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
        return;
    }
    // The engine names the page's origin, not the frame's, for the pointer; the engine grants
    // it only after a user action, so a recent action in a frame of another origin means that
    // frame asked: refused without a question, and nothing kept.
    if (feature == QWebEnginePage::MouseLock) {
        WhoAsked* who = WhoAsked::of(page);
        if (!who) {
            page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            return;
        }
        QPointer<PermissionPrompts> self(this);
        QPointer<QWebEnginePage> guarded_page(page);
        QPointer<QWidget> guarded_window(window);
        who->foreign_action(
            [self, guarded_page, guarded_window, origin, feature](std::optional<bool> foreign) {
                if (!self || !guarded_page) {
                    return;
                }
                if (foreign.value_or(true)) {
                    guarded_page->setFeaturePermission(origin, feature,
                                                       QWebEnginePage::PermissionDeniedByUser);
                    return;
                }
                self->decide(guarded_page, guarded_window, origin, feature);
            });
        return;
    }
    decide(page, window, origin, feature);
}

void PermissionPrompts::decide(QWebEnginePage* page, QWidget* window, const QUrl& origin,
                               QWebEnginePage::Feature feature) {
    const Key key(origin_key(origin), static_cast<int>(feature));
    if (choices_ && !decisions_.contains(key)) {
        if (const std::optional<bool> kept = choices_->permission(origin, feature)) {
            decisions_.insert(key, *kept);
        }
    }
    // Sharing the screen is asked every time.
    if (auto it = decisions_.constFind(key);
        !shares_the_screen(feature) && it != decisions_.constEnd()) {
        page->setFeaturePermission(origin, feature,
                                   *it ? QWebEnginePage::PermissionGrantedByUser
                                       : QWebEnginePage::PermissionDeniedByUser);
        return;
    }
    auto& queue = waiting_[key];
    queue.push_back(Waiting{page, origin});
    if (queue.size() > 1) {
        return; // the question is already on screen
    }
    QPointer<PermissionPrompts> self(this);
    question_(window, question_text(product_name_, feature, origin),
              [self, key, feature](std::optional<bool> allowed) {
                  if (self) {
                      self->answered(key, feature, allowed);
                  }
              });
}

void PermissionPrompts::answered(const Key& key, QWebEnginePage::Feature feature,
                                 std::optional<bool> answer) {
    const std::vector<Waiting> waiting = waiting_.take(key);
    if (answer && !shares_the_screen(feature)) {
        decisions_.insert(key, *answer);
        if (choices_ && !waiting.empty()) {
            choices_->set_permission(waiting.front().origin, feature, *answer);
        }
    }
    const bool allowed = answer.value_or(false);
    for (const Waiting& w : waiting) {
        if (w.page) {
            w.page->setFeaturePermission(w.origin, feature,
                                         allowed ? QWebEnginePage::PermissionGrantedByUser
                                                 : QWebEnginePage::PermissionDeniedByUser);
        }
    }
}

} // namespace ruvia::platform
