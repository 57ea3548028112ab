#pragma once
// The other kind of tray host: an XEmbed system tray (trayer) on the test's X display, for
// programs that find no StatusNotifierWatcher on their bus.

#include <QProcess>
#include <QString>
#include <memory>

namespace ruvia::test {

class X11Client;

class XEmbedTrayHost final {
  public:
    XEmbedTrayHost() = default;
    ~XEmbedTrayHost();
    XEmbedTrayHost(const XEmbedTrayHost&) = delete;
    XEmbedTrayHost& operator=(const XEmbedTrayHost&) = delete;

    /// Starts trayer on display and waits until it owns the _NET_SYSTEM_TRAY_S0 selection.
    bool start(const QString& display, X11Client& x11, QString* error);
    void stop();

  private:
    std::unique_ptr<QProcess> process_;
};

} // namespace ruvia::test
