#pragma once
// A tray host on a private session bus: it serves org.kde.StatusNotifierWatcher from the test
// process and reports itself as a registered host, so Qt shows its tray icons as
// StatusNotifierItems there. The test reads an item's tooltip and menu and "clicks" it over
// the same protocols a desktop panel uses (StatusNotifierItem.Activate, dbusmenu Event).

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace ruvia::test {

struct TrayMenuEntry {
    int id = 0;
    QString label;       ///< as sent, with '_' before a mnemonic letter
    QString type;        ///< "standard" or "separator"
    QString toggle_type; ///< "checkmark", "radio" or empty
    int toggle_state = -1;
    bool enabled = true;
    bool visible = true;
};

struct TrayTooltip {
    QString title;
    QString description;
};

class StatusNotifierHost final : public QObject {
    Q_OBJECT
  public:
    explicit StatusNotifierHost(QObject* parent = nullptr);
    ~StatusNotifierHost() override;

    /// Owns org.kde.StatusNotifierWatcher on bus (before the program under test starts: Qt
    /// decides once per process whether a host is there).
    bool start(const QDBusConnection& bus, QString* error);

    /// Bus names of the registered items (as given to RegisterStatusNotifierItem).
    QStringList items() const { return items_; }
    void forget_item(const QString& service) { items_.removeAll(service); }

    std::optional<TrayTooltip> tooltip(const QString& item);
    QString title(const QString& item);
    /// The top level of the item's menu, in order.
    QList<TrayMenuEntry> menu(const QString& item);
    /// Sends the "clicked" event for the menu entry whose label (mnemonic marks removed)
    /// equals label.
    bool click_menu_entry(const QString& item, const QString& label, QString* error);
    /// The panel's primary click on the icon (StatusNotifierItem.Activate).
    bool activate(const QString& item, QString* error);

    // Called by the adaptor.
    void register_item(const QString& service, const QString& sender);

  private:
    QString item_service(const QString& item) const;
    QString item_path(const QString& item) const;
    QString menu_path(const QString& item);

    std::unique_ptr<QDBusConnection> bus_;
    QStringList items_;
};

} // namespace ruvia::test
