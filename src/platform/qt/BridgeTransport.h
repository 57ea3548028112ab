#pragma once

#include "platform/Platform.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QWebEnginePage;

namespace ruvia::platform {

/// What the page's web channel sees: invoke(), the page_hook signal, and nothing else.
class BridgeInvoker : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    /// Called by the bootstrap script. Answers "1" + result JSON or "0" + rejection text.
    Q_INVOKABLE virtual QString invoke(const QString& command, const QString& args_json,
                                       bool has_args, bool bytes_payload) = 0;

  Q_SIGNALS:
    // In the channel's view of the class these stand where QObject's own three signals stand
    // (destroyed(QObject*), destroyed(), objectNameChanged()), so that signal numbers stay the
    // object's: the channel follows signal 0 to learn that the object is gone. Never emitted.
    void stand_in_0(QObject* object);
    void stand_in_1();
    void stand_in_2(const QString& name);
    /// Emitted only by BridgeTransport::call_page_hook (under the channel's numbering).
    void page_hook(const QString& hook, const QString& argument_json);
};

/// The host object of one page's web channel. The page only chooses the command and the
/// argument text; who is calling (the window's label and the page's current address) comes
/// from the host side at the moment of the call.
///
/// Qt WebChannel offers a page every method, signal and property of a registered object, QObject's
/// own among them (deleteLater, destroyed, objectName), and some versions call them by name
/// without their own guards: so the channel is shown a class that has invoke() alone, and a
/// call of anything else, by index or by name, finds nothing to run.
class BridgeTransport final : public BridgeInvoker {
  public:
    using Dispatch = std::function<CommandReply(const Invocation& call)>;
    BridgeTransport(std::string window_label, QWebEnginePage* page, Dispatch dispatch);

    QString invoke(const QString& command, const QString& args_json, bool has_args,
                   bool bytes_payload) override;
    const QMetaObject* metaObject() const override;

    /// The page's transport (qobject_cast cannot see it: its class has no QObject above it).
    static BridgeTransport* of(const QObject* page);

    /// Has the page's bootstrap script call window[hook](JSON.parse(argument_json)).
    void call_page_hook(const QString& hook, const QString& argument_json);

  private:
    std::string window_label_;
    QPointer<QWebEnginePage> page_;
    Dispatch dispatch_;
};

} // namespace ruvia::platform
