#pragma once

#include <QString>

namespace ruvia::platform {

/// text as a JavaScript string literal (the core's script_literal) that can also stand inside an
/// HTML script element: "</" is written "<\/".
QString script_string(const QString& text);

} // namespace ruvia::platform
