#include "platform/qt/Accessibility.h"

#include "platform/qt/WindowWidget.h"

#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QWindow>

namespace ruvia::platform {

namespace {

/// The windows that belong in the tree: those of widgets. The web view draws through a Qt Quick
/// window that is never shown; Qt's own application object lists it as a frame "Offscreen".
QList<QAccessibleInterface*> reachable_windows() {
    QList<QAccessibleInterface*> roots;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->type() == Qt::Popup || window->type() == Qt::Desktop) {
            continue;
        }
        QAccessibleInterface* root = window->accessibleRoot();
        if (root && root->object() && root->object()->isWidgetType()) {
            roots.append(root);
        }
    }
    return roots;
}

class AccessibleApplication final : public QAccessibleObject {
  public:
    AccessibleApplication() : QAccessibleObject(qApp) {}

    QAccessibleInterface* parent() const override { return nullptr; }
    int childCount() const override { return int(reachable_windows().size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<QAccessibleInterface*> roots = reachable_windows();
        return index >= 0 && index < roots.size() ? roots.at(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return int(reachable_windows().indexOf(const_cast<QAccessibleInterface*>(child)));
    }
    QAccessibleInterface* focusChild() const override {
        QWindow* focus = QGuiApplication::focusWindow();
        return focus ? focus->accessibleRoot() : nullptr;
    }
    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Name ? QGuiApplication::applicationDisplayName() : QString();
    }
    QAccessible::Role role() const override { return QAccessible::Application; }
    QAccessible::State state() const override { return {}; }
};

QAccessibleInterface* shell_interfaces(const QString& class_name, QObject* object) {
    if (object == qApp && class_name == QLatin1String("QApplication")) {
        return new AccessibleApplication;
    }
    if (class_name == QLatin1String(WindowWidget::staticMetaObject.className())) {
        // Named by the window title, as every top-level widget is.
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    }
    return nullptr;
}

} // namespace

void install_accessibility() {
    QAccessible::installFactory(shell_interfaces);
}

} // namespace ruvia::platform
