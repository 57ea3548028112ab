#pragma once

class QWebEngineView;

namespace ruvia::platform {

class PageShortcuts;
class RememberedChoices;

/// Keeps each origin's zoom in choices and brings it back after each load of the view's page.
/// Where the engine reports every change of the page's zoom (Qt 6.8: zoomFactorChanged, which
/// also covers a touchpad's pinch), those are kept; elsewhere the shortcuts' steps.
void remember_zoom(QWebEngineView* view, PageShortcuts* shortcuts, RememberedChoices* choices);

/// Whether zoom changes that do not come from the shortcuts are kept too.
bool every_zoom_change_is_kept();

} // namespace ruvia::platform
