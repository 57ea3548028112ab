#include "platform/qt/ZoomMemory.h"

#include "platform/qt/PageShortcuts.h"
#include "platform/qt/RememberedChoices.h"

#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtGlobal>
#include <cmath>
#include <memory>

namespace ruvia::platform {

void remember_zoom(QWebEngineView* view, PageShortcuts* shortcuts, RememberedChoices* choices) {
    QWebEnginePage* page = view->page();
    // While a document loads the engine carries the last one's zoom over to it: only what
    // happens to a loaded page is the user's.
    auto loading = std::make_shared<bool>(false);
    QObject::connect(page, &QWebEnginePage::loadStarted, view, [loading] { *loading = true; });
    // Each origin comes back at the zoom the user left it at.
    QObject::connect(page, &QWebEnginePage::loadFinished, view, [choices, page, view, loading] {
        const double factor = choices->zoom(page->url()).value_or(1.0);
        if (std::abs(view->zoomFactor() - factor) > 0.001) {
            view->setZoomFactor(factor);
        }
        *loading = false;
    });
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    Q_UNUSED(shortcuts);
    QObject::connect(page, &QWebEnginePage::zoomFactorChanged, choices,
                     [choices, page, loading](qreal factor) {
                         if (!*loading) {
                             choices->set_zoom(page->url(), factor);
                         }
                     });
#else
    QObject::connect(shortcuts, &PageShortcuts::zoomed, choices,
                     [choices, page](double factor) { choices->set_zoom(page->url(), factor); });
#endif
}

bool every_zoom_change_is_kept() {
    return QT_VERSION >= QT_VERSION_CHECK(6, 8, 0);
}

} // namespace ruvia::platform
