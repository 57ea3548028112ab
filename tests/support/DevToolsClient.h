#pragma once
// A Chrome DevTools Protocol client for the shell's web engine, started with
// QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:<port>. It attaches to one page target and sends
// commands synchronously (the caller's event loop keeps running while it waits).

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QWebSocket;

namespace ruvia::test {

class DevToolsClient final : public QObject {
    Q_OBJECT
  public:
    explicit DevToolsClient(QObject* parent = nullptr);
    ~DevToolsClient() override;

    /// The targets of /json/list (each has id, type, url, title, webSocketDebuggerUrl); an
    /// empty array when the endpoint does not answer.
    static QJsonArray list_targets(quint16 port, int timeout_ms = 3000);
    /// The address of each target of type "page" (each window's page), as /json/list has them.
    static QStringList page_urls(quint16 port);

    /// Waits up to timeout_ms for a target of type "page" for which select(target) holds and
    /// attaches to it. Returns false with *error when none shows up or the socket fails.
    bool attach(quint16 port, const std::function<bool(const QJsonObject&)>& select, QString* error,
                int timeout_ms = 30000);
    /// Attaches to the first page whose url starts with prefix (any page for an empty prefix).
    bool attach_to_page(quint16 port, const QString& url_prefix, QString* error,
                        int timeout_ms = 30000);
    bool attached() const;
    void detach();

    /// Sends method with params and waits for its answer: the result object, or nullopt with
    /// the protocol's error message in *error.
    std::optional<QJsonObject> call(const QString& method, const QJsonObject& params,
                                    QString* error, int timeout_ms = 15000);
    /// Runtime.evaluate with awaitPromise and returnByValue: the value, or nullopt with the
    /// exception's text in *error. With user_gesture it runs as if the user had clicked (what
    /// pop-ups need).
    std::optional<QJsonValue> evaluate(const QString& expression, QString* error,
                                       int timeout_ms = 15000, bool user_gesture = false);
    /// evaluate() for comparing what came back: the value, or null when the expression could
    /// not be evaluated.
    QJsonValue value_of(const QString& expression, int timeout_ms = 5000);
    /// evaluate() for comparing as text: the value as a string (numbers and booleans too), or
    /// "error: " and the reason.
    QString text_of(const QString& expression, int timeout_ms = 15000);
    /// Evaluates a click on the element with id as a user gesture (so that pop-ups are not
    /// blocked).
    bool click_element(const QString& id, QString* error);
    /// A left mouse click at the page's (x, y), as the user's: into whatever frame is there.
    bool click_at(int x, int y, QString* error);
    /// Emulation.setEmulatedMedia with features such as {"prefers-reduced-motion", "reduce"} or
    /// {"prefers-color-scheme", "dark"}.
    bool set_emulated_media(const QList<QPair<QString, QString>>& features, QString* error);
    /// Page.captureScreenshot as PNG into path.
    bool capture_screenshot(const QString& path, QString* error);
    /// Page.navigate; the answer arrives when the navigation has started.
    bool navigate(const QString& url, QString* error);

    /// Protocol events received since attaching (method and params), oldest first.
    QList<QJsonObject> events() const { return events_; }

  private:
    void on_message(const QString& text);

    std::unique_ptr<QWebSocket> socket_;
    int next_id_ = 1;
    QHash<int, QJsonObject> answers_;
    QList<QJsonObject> events_;
};

} // namespace ruvia::test
