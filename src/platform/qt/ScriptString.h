#pragma once

#include <QString>

namespace ruvia::platform {

/// text as a JavaScript string literal (a JSON string, quotes included) that reads back
/// exactly, and that can also stand inside an HTML script element: "</" is written "<\/".
QString script_string(const QString& text);

} // namespace ruvia::platform
