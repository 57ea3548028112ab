#pragma once
// A virtual X display of its own for one test program.

#include <QProcess>
#include <QString>
#include <memory>

namespace ruvia::test {

/// Starts `Xvfb -displayfd` on the first free display (1920x1080, 24 bits, no TCP) and stops
/// it when destroyed. display() is the value for DISPLAY, e.g. ":7".
class XvfbServer final {
  public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    /// Starts the server and waits until it accepts clients; false with *error on failure.
    bool start(QString* error, const QString& screen = QStringLiteral("1920x1080x24"));
    void stop();
    QString display() const { return display_; }
    bool running() const;

  private:
    std::unique_ptr<QProcess> process_;
    QString display_;
};

} // namespace ruvia::test
