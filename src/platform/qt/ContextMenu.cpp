#include "platform/qt/ContextMenu.h"

#include <QAction>
#include <QMenu>
#include <QWebEngineContextMenuRequest>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace ruvia::platform {

ContextMenu::ContextMenu(QWebEngineView* view, std::function<void()> print)
    : QObject(view), view_(view), print_(std::move(print)) {
    setObjectName(QStringLiteral("ruvia-context-menu"));
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QWebEngineContextMenuRequest* request = view_->lastContextMenuRequest();
        if (!request) {
            return;
        }
        QMenu* menu = build(*request);
        if (menu->isEmpty()) {
            delete menu;
            return;
        }
        menu->popup(view_->mapToGlobal(at));
        Q_EMIT shown(menu);
    });
}

QMenu* ContextMenu::build(const QWebEngineContextMenuRequest& request) {
    using R = QWebEngineContextMenuRequest;
    auto* menu = new QMenu(view_);
    menu->setObjectName(QStringLiteral("ruvia-context-menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QWebEnginePage> page = view_->page();
    const auto page_action = [menu, page](const QString& text, QWebEnginePage::WebAction action,
                                          bool enabled = true) {
        QAction* entry = menu->addAction(text, menu, [page, action] {
            if (page) {
                page->triggerAction(action);
            }
        });
        entry->setEnabled(enabled);
        return entry;
    };

    if (request.isContentEditable() && !request.misspelledWord().isEmpty()) {
        const QStringList suggestions = request.spellCheckerSuggestions();
        for (const QString& word : suggestions) {
            menu->addAction(word, menu, [page, word] {
                if (page) {
                    page->replaceMisspelledWord(word);
                }
            });
        }
        if (suggestions.isEmpty()) {
            menu->addAction(QStringLiteral("Sem sugestões"))->setEnabled(false);
        }
        menu->addSeparator();
    }
    if (request.linkUrl().isValid() && !request.linkUrl().isEmpty()) {
        page_action(QStringLiteral("Abrir a ligação"), QWebEnginePage::OpenLinkInNewWindow);
        page_action(QStringLiteral("Copiar o endereço da ligação"),
                    QWebEnginePage::CopyLinkToClipboard);
        menu->addSeparator();
    }
    if (request.mediaType() == R::MediaTypeImage && request.mediaUrl().isValid()) {
        page_action(QStringLiteral("Copiar a imagem"), QWebEnginePage::CopyImageToClipboard);
        menu->addSeparator();
    }
    const R::EditFlags flags = request.editFlags();
    if (request.isContentEditable()) {
        page_action(QStringLiteral("Cortar"), QWebEnginePage::Cut, flags.testFlag(R::CanCut));
        page_action(QStringLiteral("Copiar"), QWebEnginePage::Copy, flags.testFlag(R::CanCopy));
        page_action(QStringLiteral("Colar"), QWebEnginePage::Paste, flags.testFlag(R::CanPaste));
    } else if (!request.selectedText().isEmpty()) {
        page_action(QStringLiteral("Copiar"), QWebEnginePage::Copy);
    }
    page_action(QStringLiteral("Seleccionar tudo"), QWebEnginePage::SelectAll,
                flags.testFlag(R::CanSelectAll) || !request.isContentEditable());
    if (print_) {
        menu->addSeparator();
        menu->addAction(QStringLiteral("Imprimir…"), menu, [print = print_] { print(); });
    }
    return menu;
}

} // namespace ruvia::platform
