#include "platform/qt/PermissionPrompts.h"

#include "platform/qt/RememberedChoices.h"
#include "platform/qt/ScreenPicker.h"
#include "platform/qt/WhoAsked.h"

#include <QMessageBox>
#include <QPushButton>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWidget>
#include <memory>

namespace ruvia::platform {

namespace {

QString what(PermissionKind kind) {
    switch (kind) {
    case PermissionKind::Notifications:
        return QStringLiteral("mostrar notificações");
    case PermissionKind::Geolocation:
        return QStringLiteral("saber a sua localização");
    case PermissionKind::Microphone:
        return QStringLiteral("usar o microfone");
    case PermissionKind::Camera:
        return QStringLiteral("usar a câmara");
    case PermissionKind::CameraAndMicrophone:
        return QStringLiteral("usar a câmara e o microfone");
    case PermissionKind::PointerLock:
        return QStringLiteral("controlar o ponteiro do rato");
    case PermissionKind::Screen:
        return QStringLiteral("partilhar o seu ecrã");
    case PermissionKind::ScreenAndSound:
        return QStringLiteral("partilhar o seu ecrã e o som do computador");
    case PermissionKind::Clipboard:
    case PermissionKind::LocalFonts:
    case PermissionKind::Unknown:
        break; // never asked
    }
    return QStringLiteral("usar uma função do computador");
}

// Reading the clipboard would hand a page whatever the user copied elsewhere, and the list of
// installed fonts serves only to tell computers apart; the web app needs neither, and Qt 6.4
// gives pages neither.
bool askable(PermissionKind kind) {
    return kind != PermissionKind::Clipboard && kind != PermissionKind::LocalFonts &&
           kind != PermissionKind::Unknown;
}

} // namespace

PermissionPrompts::PermissionPrompts(QWebEngineProfile* profile, OwnOrigins own,
                                     QString product_name)
    : QObject(profile), own_(std::move(own)), product_name_(std::move(product_name)),
      question_(&PermissionPrompts::ask_with_message_box) {
    setObjectName(QStringLiteral("ruvia-permission-prompts"));
}

QString PermissionPrompts::question_text(const QString& product_name, PermissionKind kind) {
    return QStringLiteral("O %1 quer %2. Permitir?").arg(product_name, what(kind));
}

bool PermissionPrompts::shares_the_screen(PermissionKind kind) {
    return kind == PermissionKind::Screen || kind == PermissionKind::ScreenAndSound;
}

QString PermissionPrompts::question_text(const QString& product_name, PermissionKind kind,
                                         const QUrl& origin) {
    // The engine shares the whole screen (it offers no choice of window or area), so the
    // question says so, and names who gets it.
    if (kind == PermissionKind::Screen) {
        return QStringLiteral("Partilhar todo o ecrã com %1?").arg(origin_text(origin));
    }
    if (kind == PermissionKind::ScreenAndSound) {
        return QStringLiteral("Partilhar todo o ecrã e o som do computador com %1?")
            .arg(origin_text(origin));
    }
    return question_text(product_name, kind);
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
    on_permission_requests(page, this, [this, page, guarded](PermissionRequest request) {
        requested(page, guarded, std::move(request));
    });
}

void PermissionPrompts::requested(QWebEnginePage* page, QWidget* window,
                                  PermissionRequest request) {
    Q_EMIT request_arrived(request.origin);
    const PermissionKind kind = request.kind;
    if (!askable(kind) || !own_.contains(request.origin) || !own_.contains(page->url())) {
        request.answer(false);
        return;
    }
    // The engine names the page's origin, not the frame's, for the pointer; it grants it only
    // after a user action, so a recent action in a frame of another origin means that frame
    // asked: refused without a question, and nothing kept.
    if (kind == PermissionKind::PointerLock) {
        WhoAsked* who = WhoAsked::of(page);
        if (!who) {
            request.answer(false);
            return;
        }
        QPointer<PermissionPrompts> self(this);
        QPointer<QWebEnginePage> guarded_page(page);
        QPointer<QWidget> guarded_window(window);
        auto held = std::make_shared<PermissionRequest>(std::move(request));
        who->foreign_action(
            [self, guarded_page, guarded_window, held](std::optional<bool> foreign) {
                if (!self || !guarded_page || foreign.value_or(true)) {
                    held->answer(false);
                    return;
                }
                self->decide(guarded_window, std::move(*held));
            });
        return;
    }
    decide(window, std::move(request));
}

void PermissionPrompts::decide(QWidget* window, PermissionRequest request) {
    const PermissionKind kind = request.kind;
    if (shares_the_screen(kind) && ScreenPicker::available()) {
        request.answer(true); // the user chooses a screen or a window, or nothing, in the picker
        return;
    }
    const Key key(origin_text(request.origin), static_cast<int>(kind));
    if (choices_ && !decisions_.contains(key)) {
        if (const std::optional<bool> kept = choices_->permission(request.origin, kind)) {
            decisions_.insert(key, *kept);
        }
    }
    // Sharing the screen is asked every time.
    if (auto it = decisions_.constFind(key);
        !shares_the_screen(kind) && it != decisions_.constEnd()) {
        request.answer(*it);
        return;
    }
    const QString text = question_text(product_name_, kind, request.origin);
    auto& queue = waiting_[key];
    queue.push_back(Waiting{request.origin, std::move(request.answer)});
    if (queue.size() > 1) {
        return; // the question is already on screen
    }
    QPointer<PermissionPrompts> self(this);
    question_(window, text, [self, key, kind](std::optional<bool> allowed) {
        if (self) {
            self->answered(key, kind, allowed);
        }
    });
}

void PermissionPrompts::answered(const Key& key, PermissionKind kind, std::optional<bool> answer) {
    const std::vector<Waiting> waiting = waiting_.take(key);
    if (answer && !shares_the_screen(kind)) {
        decisions_.insert(key, *answer);
        if (choices_ && !waiting.empty()) {
            choices_->set_permission(waiting.front().origin, kind, *answer);
        }
    }
    const bool allowed = answer.value_or(false);
    for (const Waiting& w : waiting) {
        w.answer(allowed);
    }
}

} // namespace ruvia::platform
