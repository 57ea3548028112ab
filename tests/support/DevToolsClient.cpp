#include "support/DevToolsClient.h"

#include "support/Wait.h"

#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QWebSocket>

namespace ruvia::test {

DevToolsClient::DevToolsClient(QObject* parent) : QObject(parent) {}

DevToolsClient::~DevToolsClient() {
    detach();
}

QJsonArray DevToolsClient::list_targets(quint16 port, int timeout_ms) {
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/json/list").arg(port)));
    request.setTransferTimeout(timeout_ms);
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    wait_until([&] { return reply->isFinished(); }, timeout_ms + 1000);
    if (!reply->isFinished() || reply->error() != QNetworkReply::NoError) {
        return {};
    }
    return QJsonDocument::fromJson(reply->readAll()).array();
}

QStringList DevToolsClient::page_urls(quint16 port) {
    QStringList urls;
    for (const QJsonValue& v : list_targets(port)) {
        const QJsonObject target = v.toObject();
        if (target.value(QStringLiteral("type")).toString() == QStringLiteral("page")) {
            urls << target.value(QStringLiteral("url")).toString();
        }
    }
    return urls;
}

bool DevToolsClient::attach(quint16 port, const std::function<bool(const QJsonObject&)>& select,
                            QString* error, int timeout_ms) {
    detach();
    QString socket_url;
    const bool found = wait_until(
        [&] {
            for (const QJsonValue& v : list_targets(port)) {
                const QJsonObject target = v.toObject();
                if (target.value(QStringLiteral("type")).toString() == QStringLiteral("page") &&
                    select(target)) {
                    socket_url = target.value(QStringLiteral("webSocketDebuggerUrl")).toString();
                    return !socket_url.isEmpty();
                }
            }
            return false;
        },
        timeout_ms);
    if (!found) {
        *error = QStringLiteral("no matching page target on DevTools port %1").arg(port);
        return false;
    }
    socket_ = std::make_unique<QWebSocket>();
    connect(socket_.get(), &QWebSocket::textMessageReceived, this, &DevToolsClient::on_message);
    socket_->open(QUrl(socket_url));
    if (!wait_until([&] { return socket_->state() == QAbstractSocket::ConnectedState; }, 10000)) {
        *error = QStringLiteral("DevTools socket did not connect: ") + socket_->errorString();
        socket_.reset();
        return false;
    }
    return true;
}

bool DevToolsClient::attach_to_page(quint16 port, const QString& url_prefix, QString* error,
                                    int timeout_ms) {
    return attach(
        port,
        [&](const QJsonObject& t) {
            return t.value(QStringLiteral("url")).toString().startsWith(url_prefix);
        },
        error, timeout_ms);
}

bool DevToolsClient::attached() const {
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

void DevToolsClient::detach() {
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
        socket_.reset();
    }
    answers_.clear();
    events_.clear();
}

void DevToolsClient::on_message(const QString& text) {
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    if (message.contains(QStringLiteral("id"))) {
        answers_.insert(message.value(QStringLiteral("id")).toInt(), message);
    } else {
        events_.append(message);
    }
}

std::optional<QJsonObject> DevToolsClient::call(const QString& method, const QJsonObject& params,
                                                QString* error, int timeout_ms) {
    if (!attached()) {
        *error = QStringLiteral("not attached");
        return std::nullopt;
    }
    const int id = next_id_++;
    const QJsonObject message{{QStringLiteral("id"), id},
                              {QStringLiteral("method"), method},
                              {QStringLiteral("params"), params}};
    socket_->sendTextMessage(
        QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    if (!wait_until([&] { return answers_.contains(id) || !attached(); }, timeout_ms)) {
        *error = method + QStringLiteral(": no answer");
        return std::nullopt;
    }
    if (!answers_.contains(id)) {
        *error = method + QStringLiteral(": socket closed");
        return std::nullopt;
    }
    const QJsonObject answer = answers_.take(id);
    if (answer.contains(QStringLiteral("error"))) {
        *error = method + QStringLiteral(": ") +
                 answer.value(QStringLiteral("error"))
                     .toObject()
                     .value(QStringLiteral("message"))
                     .toString();
        return std::nullopt;
    }
    return answer.value(QStringLiteral("result")).toObject();
}

std::optional<QJsonValue> DevToolsClient::evaluate(const QString& expression, QString* error,
                                                   int timeout_ms, bool user_gesture) {
    const auto result = call(QStringLiteral("Runtime.evaluate"),
                             {{QStringLiteral("expression"), expression},
                              {QStringLiteral("awaitPromise"), true},
                              {QStringLiteral("returnByValue"), true},
                              {QStringLiteral("userGesture"), user_gesture}},
                             error, timeout_ms);
    if (!result) {
        return std::nullopt;
    }
    if (result->contains(QStringLiteral("exceptionDetails"))) {
        const QJsonObject details = result->value(QStringLiteral("exceptionDetails")).toObject();
        const QString description = details.value(QStringLiteral("exception"))
                                        .toObject()
                                        .value(QStringLiteral("description"))
                                        .toString();
        *error =
            description.isEmpty() ? details.value(QStringLiteral("text")).toString() : description;
        return std::nullopt;
    }
    return result->value(QStringLiteral("result")).toObject().value(QStringLiteral("value"));
}

QJsonValue DevToolsClient::value_of(const QString& expression, int timeout_ms) {
    QString error;
    const auto value = evaluate(expression, &error, timeout_ms);
    return value ? *value : QJsonValue();
}

QString DevToolsClient::text_of(const QString& expression, int timeout_ms) {
    QString error;
    const auto value = evaluate(expression, &error, timeout_ms);
    return value ? value->toVariant().toString() : QStringLiteral("error: ") + error;
}

bool DevToolsClient::click_element(const QString& id, QString* error) {
    const QJsonObject params{{QStringLiteral("expression"),
                              QStringLiteral("document.getElementById('%1').click()").arg(id)},
                             {QStringLiteral("userGesture"), true}};
    return call(QStringLiteral("Runtime.evaluate"), params, error).has_value();
}

bool DevToolsClient::click_at(int x, int y, QString* error) {
    for (const char* type : {"mousePressed", "mouseReleased"}) {
        const QJsonObject params{{QStringLiteral("type"), QString::fromLatin1(type)},
                                 {QStringLiteral("x"), x},
                                 {QStringLiteral("y"), y},
                                 {QStringLiteral("button"), QStringLiteral("left")},
                                 {QStringLiteral("clickCount"), 1}};
        if (!call(QStringLiteral("Input.dispatchMouseEvent"), params, error)) {
            return false;
        }
    }
    return true;
}

bool DevToolsClient::set_emulated_media(const QList<QPair<QString, QString>>& features,
                                        QString* error) {
    QJsonArray list;
    for (const auto& f : features) {
        list.append(
            QJsonObject{{QStringLiteral("name"), f.first}, {QStringLiteral("value"), f.second}});
    }
    return call(QStringLiteral("Emulation.setEmulatedMedia"), {{QStringLiteral("features"), list}},
                error)
        .has_value();
}

bool DevToolsClient::capture_screenshot(const QString& path, QString* error) {
    const auto result = call(QStringLiteral("Page.captureScreenshot"),
                             {{QStringLiteral("format"), QStringLiteral("png")}}, error);
    if (!result) {
        return false;
    }
    const QByteArray png =
        QByteArray::fromBase64(result->value(QStringLiteral("data")).toString().toLatin1());
    QFile file(path);
    if (png.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(png) != png.size()) {
        *error = QStringLiteral("cannot write screenshot ") + path;
        return false;
    }
    return true;
}

bool DevToolsClient::navigate(const QString& url, QString* error) {
    const auto result =
        call(QStringLiteral("Page.navigate"), {{QStringLiteral("url"), url}}, error);
    if (!result) {
        return false;
    }
    if (result->contains(QStringLiteral("errorText"))) {
        *error = result->value(QStringLiteral("errorText")).toString();
        return false;
    }
    return true;
}

} // namespace ruvia::test
