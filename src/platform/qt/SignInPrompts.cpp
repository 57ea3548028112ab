#include "platform/qt/SignInPrompts.h"

#include "platform/qt/WhoAsked.h"

#include <QAuthenticator>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEnginePage>

namespace ruvia::platform {

namespace {

// A null authenticator is the engine's "cancel": one left as it came would be sent with an
// empty user name and password.
void cancel(QAuthenticator* authenticator) {
    *authenticator = QAuthenticator();
}

} // namespace

SignInPrompts::SignInPrompts(QWebEnginePage* page, QWidget* window, OwnOrigins own)
    : QObject(page), page_(page), window_(window), own_(std::move(own)),
      ask_(&SignInPrompts::ask_with_dialog) {
    setObjectName(QStringLiteral("ruvia-sign-in-prompts"));
    WhoAsked* who = WhoAsked::of(page_);
    if (who) {
        connect(who, &WhoAsked::user_acted, this, [this] { declined_.clear(); });
    }
    connect(page_, &QWebEnginePage::authenticationRequired, this,
            [this, who = QPointer<WhoAsked>(who)](const QUrl& url, QAuthenticator* authenticator) {
                // Without the initiator record nothing tells who asked: no dialog.
                if (!own_.contains(url) || !who || who->take_foreign_request(url)) {
                    cancel(authenticator);
                    return;
                }
                answer(authenticator, {url.host(), authenticator->realm(), false},
                       origin_text(url) + QLatin1Char(' ') + authenticator->realm());
            });
    connect(page_, &QWebEnginePage::proxyAuthenticationRequired, this,
            [this](const QUrl&, QAuthenticator* authenticator, const QString& proxy_host) {
                answer(authenticator, {proxy_host, authenticator->realm(), true},
                       QStringLiteral("proxy ") + proxy_host + QLatin1Char(' ') +
                           authenticator->realm());
            });
}

void SignInPrompts::answer(QAuthenticator* authenticator, const Request& request,
                           const QString& key) {
    // The dialog runs its own event loop, in which further requests arrive.
    if (asking_ || declined_.contains(key)) {
        cancel(authenticator);
        return;
    }
    std::optional<Credentials> given;
    if (window_ && ask_) {
        asking_ = true;
        given = ask_(window_, request);
        asking_ = false;
    }
    if (!given || given->user.isEmpty()) {
        declined_.insert(key);
        cancel(authenticator);
        return;
    }
    authenticator->setUser(given->user);
    authenticator->setPassword(given->password);
}

std::optional<SignInPrompts::Credentials> SignInPrompts::ask_with_dialog(QWidget* parent,
                                                                         const Request& request) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("ruvia-sign-in"));
    dialog.setWindowTitle(QStringLiteral("Iniciar sessão"));
    dialog.setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(&dialog);
    auto* intro = new QLabel(
        (request.proxy
             ? QStringLiteral("O proxy %1 pede um nome de utilizador e uma palavra-passe.")
             : QStringLiteral("O servidor %1 pede um nome de utilizador e uma palavra-passe."))
            .arg(request.host),
        &dialog);
    intro->setObjectName(QStringLiteral("ruvia-sign-in-host"));
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    if (!request.realm.isEmpty()) {
        auto* realm = new QLabel(QStringLiteral("Área: «%1»").arg(request.realm), &dialog);
        realm->setObjectName(QStringLiteral("ruvia-sign-in-realm"));
        realm->setTextFormat(Qt::PlainText);
        realm->setWordWrap(true);
        layout->addWidget(realm);
    }
    auto* form = new QFormLayout;
    auto* user = new QLineEdit(&dialog);
    user->setObjectName(QStringLiteral("ruvia-sign-in-user"));
    auto* password = new QLineEdit(&dialog);
    password->setObjectName(QStringLiteral("ruvia-sign-in-password"));
    password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Nome de utilizador:"), user);
    form->addRow(QStringLiteral("Palavra-passe:"), password);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* sign_in =
        buttons->addButton(QStringLiteral("Iniciar sessão"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    sign_in->setDefault(true);
    sign_in->setEnabled(false);
    QObject::connect(user, &QLineEdit::textChanged, sign_in,
                     [sign_in](const QString& text) { sign_in->setEnabled(!text.isEmpty()); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.setMinimumWidth(380);
    user->setFocus();
    if (dialog.exec() != QDialog::Accepted || user->text().isEmpty()) {
        password->clear();
        return std::nullopt;
    }
    Credentials given{user->text(), password->text()};
    password->clear();
    return given;
}

} // namespace ruvia::platform
