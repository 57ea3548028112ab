#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QAbstractItemModel;
class QWebEnginePage;
class QWebEngineProfile;
class QWidget;

namespace ruvia::platform {

/// What a page that shares the screen gets to see. Where the engine lets the shell choose (Qt
/// 6.7 and later), the user picks one screen or one window from a list of both; elsewhere the
/// engine shares the whole screen and PermissionPrompts asks for that. Lives on the profile;
/// event-loop thread.
class ScreenPicker final : public QObject {
    Q_OBJECT
  public:
    struct Choice {
        bool window = false; ///< a window of windows, else a screen of screens
        int row = 0;
    };
    /// Shows the lists (live: they fill and change while open) over parent and returns the
    /// choice, none to share nothing. Called on the engine's request and answered before it
    /// returns.
    using Chooser = std::function<std::optional<Choice>(QWidget* parent, const QString& origin,
                                                        QAbstractItemModel* screens,
                                                        QAbstractItemModel* windows)>;

    explicit ScreenPicker(QWebEngineProfile* profile);

    /// Whether this Qt lets the user choose (else the whole screen is shared).
    static bool available();
    void set_chooser(Chooser chooser) { chooser_ = std::move(chooser); }
    /// Answers page's requests from now on; window is the parent of the lists.
    void watch(QWebEnginePage* page, QWidget* window);

    /// The default chooser: a window-modal dialog, "Partilhar" and "Cancelar".
    static std::optional<Choice> choose_with_dialog(QWidget* parent, const QString& origin,
                                                    QAbstractItemModel* screens,
                                                    QAbstractItemModel* windows);

  private:
    Chooser chooser_;
};

} // namespace ruvia::platform
