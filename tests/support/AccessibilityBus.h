#pragma once
// The AT-SPI accessibility bus on a private session bus, with the flags a running screen
// reader sets (org.a11y.Status IsEnabled and ScreenReaderEnabled), and a reader of a program's
// accessibility tree as assistive technology sees it (gir1.2-atspi-2.0 under Debian's
// /usr/bin/python3).

#include <QDBusConnection>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace ruvia::test {

struct AccessibleNode {
    int depth = 0;
    QString role; ///< AT-SPI's role name: "frame", "button", "heading", ...
    QString name;
    QStringList states; ///< of "focusable", "focused", "showing"
};

/// A program's tree in document order (a node's descendants follow it, one level deeper).
class AccessibleTree {
  public:
    QList<AccessibleNode> nodes;

    /// The first node of that role and name, from index `from` on.
    std::optional<qsizetype> find(const QString& role, const QString& name,
                                  qsizetype from = 0) const;
    /// Whether some node of that role and name lies below the node at index `ancestor`.
    bool has_below(qsizetype ancestor, const QString& role, const QString& name) const;
    bool any_named(const QString& name) const;
    /// The tree as indented "role "name"" lines.
    QString text() const;
};

class AccessibilityBus final {
  public:
    AccessibilityBus() = default;
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    /// Starts at-spi-bus-launcher on the session bus at address (bus is the test's connection
    /// to it) and, when screen_reader is true, raises the flags as a screen reader does.
    bool start(const QString& address, const QDBusConnection& bus, const QString& display,
               QString* error, bool screen_reader = true);
    void stop();

    /// The tree that process pid shows now; nullopt when it is not on the bus.
    std::optional<AccessibleTree> tree_of(qint64 pid, QString* error) const;

  private:
    bool set_flag(const QString& name, bool value, QString* error);
    std::unique_ptr<QProcess> launcher_;
    std::unique_ptr<QDBusConnection> bus_;
    QString address_;
};

} // namespace ruvia::test
