#include "platform/qt/ClientCertificates.h"

#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWebEngineClientCertificateSelection>
#include <QWebEnginePage>
#include <memory>

namespace ruvia::platform {

namespace {

constexpr int https_port = 443;

QString first_or_empty(const QStringList& values) {
    return values.isEmpty() ? QString() : values.first();
}

QString display_name(const QSslCertificate& certificate, bool issuer) {
    const QString name =
        issuer ? certificate.issuerDisplayName() : certificate.subjectDisplayName();
    if (!name.isEmpty()) {
        return name;
    }
    return first_or_empty(issuer ? certificate.issuerInfo(QSslCertificate::Organization)
                                 : certificate.subjectInfo(QSslCertificate::Organization));
}

QString day(const QDateTime& when) {
    return when.toLocalTime().toString(QStringLiteral("dd/MM/yyyy"));
}

} // namespace

ClientCertificates::ClientCertificates(QWebEnginePage* page, QWidget* window, OwnOrigins own)
    : QObject(page), page_(page), window_(window), own_(std::move(own)),
      ask_(&ClientCertificates::ask_with_dialog) {
    setObjectName(QStringLiteral("ruvia-client-certificates"));
    connect(page_, &QWebEnginePage::selectClientCertificate, this,
            [this](QWebEngineClientCertificateSelection selection) {
                requested(std::move(selection));
            });
}

QUrl ClientCertificates::server_origin(const QUrl& host_and_port) {
    QUrl origin;
    origin.setScheme(QStringLiteral("https"));
    origin.setHost(host_and_port.host());
    const int port = host_and_port.port(https_port);
    if (port != https_port) {
        origin.setPort(port);
    }
    origin.setPath(QStringLiteral("/"));
    return origin;
}

QStringList ClientCertificates::describe(const QSslCertificate& certificate) {
    return {display_name(certificate, false), display_name(certificate, true),
            QStringLiteral("%1 a %2").arg(day(certificate.effectiveDate()),
                                          day(certificate.expiryDate()))};
}

void ClientCertificates::requested(QWebEngineClientCertificateSelection selection) {
    const QUrl origin = server_origin(selection.host());
    const QList<QSslCertificate> offered = selection.certificates();
    if (!own_.contains(origin) || offered.isEmpty() || !window_ || !ask_) {
        selection.selectNone();
        return;
    }
    ask_(window_, origin.host(), offered,
         [selection, offered](std::optional<qsizetype> chosen) mutable {
             if (chosen && *chosen >= 0 && *chosen < offered.size()) {
                 selection.select(offered.at(*chosen));
             } else {
                 selection.selectNone();
             }
         });
}

void ClientCertificates::ask_with_dialog(
    QWidget* parent, const QString& host, const QList<QSslCertificate>& certificates,
    std::function<void(std::optional<qsizetype> chosen)> done) {
    auto* dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("ruvia-client-certificate"));
    dialog->setWindowTitle(QStringLiteral("Certificado de identificação"));
    dialog->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(dialog);
    auto* intro = new QLabel(
        QStringLiteral("O servidor %1 pede um certificado que o identifique. Escolha um dos "
                       "certificados deste computador:")
            .arg(host),
        dialog);
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* list = new QTreeWidget(dialog);
    list->setObjectName(QStringLiteral("ruvia-client-certificate-list"));
    list->setAccessibleName(QStringLiteral("Certificados"));
    list->setHeaderLabels(
        {QStringLiteral("Titular"), QStringLiteral("Emitido por"), QStringLiteral("Validade")});
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setAllColumnsShowFocus(true);
    for (const QSslCertificate& certificate : certificates) {
        list->addTopLevelItem(new QTreeWidgetItem(describe(certificate)));
    }
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list->setCurrentItem(list->topLevelItem(0));
    intro->setBuddy(list);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* use =
        buttons->addButton(QStringLiteral("Usar certificado"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    use->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(list, &QTreeWidget::itemActivated, dialog, &QDialog::accept);
    layout->addWidget(buttons);
    // Every way out answers once: a choice, "Cancelar", Escape, the close button.
    auto answer = std::make_shared<std::function<void(std::optional<qsizetype>)>>(std::move(done));
    QObject::connect(dialog, &QDialog::finished, dialog, [answer, list](int result) {
        if (!*answer) {
            return;
        }
        const int row = list->indexOfTopLevelItem(list->currentItem());
        auto reply = std::exchange(*answer, nullptr);
        reply(result == QDialog::Accepted && row >= 0 ? std::optional<qsizetype>(row)
                                                      : std::nullopt);
    });
    dialog->resize(560, 260);
    list->setFocus();
    dialog->open();
}

} // namespace ruvia::platform
