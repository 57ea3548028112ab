#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QWebEngineFindTextResult;
class QWebEngineView;

namespace ruvia::platform {

/// The find-in-page strip of a window ("Procurar na página", "Anterior", "Seguinte",
/// "Fechar", "n de m"). Typing searches as it goes, Enter finds the next match, Shift+Enter the
/// previous one, Esc closes the strip and clears the highlight.
class FindBar final : public QWidget {
    Q_OBJECT
  public:
    FindBar(QWebEngineView* view, QWidget* parent);

    /// Shows the strip with its field focused and selected.
    void open();
    void close_bar();
    /// "n de m" for the last search; empty before one.
    QString result_text() const;
    QLineEdit* field() const { return field_; }

  private:
    void find(bool backward);
    void found(const QWebEngineFindTextResult& result);

    QWebEngineView* view_;
    QLineEdit* field_ = nullptr;
    QLabel* result_ = nullptr;
};

} // namespace ruvia::platform
