#pragma once

#include "platform/Platform.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QWebEnginePage;

namespace ruvia::platform {

/// The host object of one page's web channel. The page only chooses the command and the
/// argument text; who is calling (the window's label and the page's current address) comes
/// from the host side at the moment of the call.
class BridgeTransport final : public QObject {
    Q_OBJECT
  public:
    using Dispatch = std::function<CommandReply(const Invocation& call)>;
    BridgeTransport(std::string window_label, QWebEnginePage* page, Dispatch dispatch);

    /// Called by the bootstrap script. Answers "1" + result JSON or "0" + rejection text.
    Q_INVOKABLE QString invoke(const QString& command, const QString& args_json, bool has_args,
                               bool bytes_payload);

    /// Has the page's bootstrap script call window[hook](JSON.parse(argument_json)).
    void call_page_hook(const QString& hook, const QString& argument_json) {
        Q_EMIT page_hook(hook, argument_json);
    }

  Q_SIGNALS:
    void page_hook(const QString& hook, const QString& argument_json);

  private:
    std::string window_label_;
    QPointer<QWebEnginePage> page_;
    Dispatch dispatch_;
};

} // namespace ruvia::platform
