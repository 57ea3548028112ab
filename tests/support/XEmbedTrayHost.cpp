#include "support/XEmbedTrayHost.h"

#include "support/ChildProcess.h"
#include "support/Wait.h"
#include "support/X11Client.h"

namespace ruvia::test {

XEmbedTrayHost::~XEmbedTrayHost() {
    stop();
}

bool XEmbedTrayHost::start(const QString& display, X11Client& x11, QString* error) {
    process_ = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process_->setProcessEnvironment(env);
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->setStandardOutputFile(QProcess::nullDevice());
    process_->start(QStringLiteral("trayer"),
                    {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                     QStringLiteral("right"), QStringLiteral("--widthtype"),
                     QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("28"),
                     QStringLiteral("--transparent"), QStringLiteral("false")});
    if (!process_->waitForStarted(5000)) {
        *error = QStringLiteral("trayer did not start: ") + process_->errorString();
        return false;
    }
    if (!wait_until([&] { return x11.selection_owner(QStringLiteral("_NET_SYSTEM_TRAY_S0")) != 0; },
                    15000)) {
        *error = QStringLiteral("trayer did not take the system tray selection");
        return false;
    }
    return true;
}

void XEmbedTrayHost::stop() {
    if (process_) {
        stop_process(*process_);
    }
    process_.reset();
}

} // namespace ruvia::test
