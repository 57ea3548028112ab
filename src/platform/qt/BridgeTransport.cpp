#include "platform/qt/BridgeTransport.h"

#include "platform/CreationRules.h"

#include <QWebEnginePage>

namespace ruvia::platform {

BridgeTransport::BridgeTransport(std::string window_label, QWebEnginePage* page, Dispatch dispatch)
    : BridgeInvoker(page), window_label_(std::move(window_label)), page_(page),
      dispatch_(std::move(dispatch)) {}

const QMetaObject* BridgeTransport::metaObject() const {
    // BridgeInvoker's own class without its base: QObject's methods and properties are not
    // there; its signals are, as BridgeInvoker's stand-ins.
    static const QMetaObject invoke_only = [] {
        QMetaObject meta = BridgeInvoker::staticMetaObject;
        meta.d.superdata = nullptr;
        return meta;
    }();
    return &invoke_only;
}

void BridgeTransport::call_page_hook(const QString& hook, const QString& argument_json) {
    // Emitted under the numbering the channel knows (metaObject()), where the stand-ins keep
    // page_hook at the signal number it has in the object itself.
    static const int signal = [] {
        const QMetaObject& meta = BridgeInvoker::staticMetaObject;
        return meta.indexOfSignal("page_hook(QString,QString)") - meta.methodOffset();
    }();
    void* args[] = {nullptr, const_cast<QString*>(&hook), const_cast<QString*>(&argument_json)};
    QMetaObject::activate(this, metaObject(), signal, args);
}

BridgeTransport* BridgeTransport::of(const QObject* page) {
    for (QObject* child : page->children()) {
        if (auto* transport = dynamic_cast<BridgeTransport*>(child)) {
            return transport;
        }
    }
    return nullptr;
}

QString BridgeTransport::invoke(const QString& command, const QString& args_json, bool has_args,
                                bool bytes_payload) {
    Invocation call;
    call.window_label = window_label_;
    call.page_url = page_ ? page_->url().toString(QUrl::FullyEncoded).toStdString() : std::string();
    call.main_frame = true; // the transport exists only in top frames
    call.command = command.toStdString();
    if (has_args && !bytes_payload) {
        call.args_json = args_json.toStdString();
    }
    call.bytes_payload = bytes_payload;

    CommandReply reply =
        dispatch_ ? dispatch_(call) : CommandReply(no_command_handler_error(call.command));
    if (!reply.ok()) {
        return QLatin1Char('0') + QString::fromStdString(reply.error().text);
    }
    if (reply.value().empty()) {
        return QStringLiteral("1null");
    }
    return QLatin1Char('1') + QString::fromStdString(reply.value());
}

} // namespace ruvia::platform
