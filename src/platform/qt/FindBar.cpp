#include "platform/qt/FindBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace ruvia::platform {

namespace {

/// The field: Enter and Shift+Enter step through the matches.
class FindField final : public QLineEdit {
  public:
    FindField(std::function<void(bool backward)> step, QWidget* parent)
        : QLineEdit(parent), step_(std::move(step)) {}

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            step_(event->modifiers().testFlag(Qt::ShiftModifier));
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }

  private:
    std::function<void(bool backward)> step_;
};

} // namespace

FindBar::FindBar(QWebEngineView* view, QWidget* parent) : QWidget(parent), view_(view) {
    setObjectName(QStringLiteral("ruvia-find-bar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    field_ = new FindField([this](bool backward) { find(backward); }, this);
    field_->setPlaceholderText(QStringLiteral("Procurar na página"));
    field_->setAccessibleName(QStringLiteral("Procurar na página"));
    field_->setClearButtonEnabled(true);
    field_->setMinimumWidth(220);
    result_ = new QLabel(this);
    result_->setMinimumWidth(70);
    auto* previous = new QPushButton(QStringLiteral("Anterior"), this);
    auto* next = new QPushButton(QStringLiteral("Seguinte"), this);
    auto* close = new QPushButton(QStringLiteral("Fechar"), this);
    for (QPushButton* b : {previous, next, close}) {
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::TabFocus);
    }
    layout->addWidget(field_);
    layout->addWidget(result_);
    layout->addWidget(previous);
    layout->addWidget(next);
    layout->addStretch(1);
    layout->addWidget(close);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    connect(field_, &QLineEdit::textChanged, this, [this] { find(false); });
    connect(previous, &QPushButton::clicked, this, [this] { find(true); });
    connect(next, &QPushButton::clicked, this, [this] { find(false); });
    connect(close, &QPushButton::clicked, this, &FindBar::close_bar);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &FindBar::close_bar);
    connect(view_->page(), &QWebEnginePage::findTextFinished, this, &FindBar::found);
    hide();
}

void FindBar::open() {
    show();
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
    if (!field_->text().isEmpty()) {
        find(false);
    }
}

void FindBar::close_bar() {
    hide();
    result_->clear();
    view_->page()->findText(QString()); // clears the highlight
    view_->setFocus(Qt::OtherFocusReason);
}

QString FindBar::result_text() const {
    return result_->text();
}

void FindBar::find(bool backward) {
    const QString text = field_->text();
    if (text.isEmpty()) {
        result_->clear();
        view_->page()->findText(QString());
        return;
    }
    view_->page()->findText(text,
                            backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags());
}

void FindBar::found(const QWebEngineFindTextResult& result) {
    if (field_->text().isEmpty()) {
        result_->clear();
        return;
    }
    result_->setText(
        QStringLiteral("%1 de %2").arg(result.activeMatch()).arg(result.numberOfMatches()));
}

} // namespace ruvia::platform
