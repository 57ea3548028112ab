#pragma once

class QWebEnginePage;

namespace ruvia::platform {

/// Gives page's actions their European Portuguese texts. The view's standard context menu is
/// built from these actions (Qt WebEngine ships no Portuguese translation of its own).
void translate_page_actions(QWebEnginePage& page);

} // namespace ruvia::platform
