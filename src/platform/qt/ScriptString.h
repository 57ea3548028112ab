#pragma once

#include <QString>
#include <QWebEngineScript>

namespace ruvia::platform {

/// text as a JavaScript string literal (the core's script_literal) that can also stand inside an
/// HTML script element: "</" is written "<\/".
QString script_string(const QString& text);

/// A script the page runs as each of its documents is made, in world, and in its frames too
/// when sub_frames is set.
QWebEngineScript document_script(const QString& name, const QString& source,
                                 quint32 world = QWebEngineScript::MainWorld,
                                 bool sub_frames = true);

} // namespace ruvia::platform
