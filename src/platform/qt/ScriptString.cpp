#include "platform/qt/ScriptString.h"

#include "core/ScriptLiteral.h"

namespace ruvia::platform {

QString script_string(const QString& text) {
    QString literal = QString::fromStdString(script_literal(text.toStdString()));
    return literal.replace(QStringLiteral("</"), QStringLiteral("<\\/"));
}

QWebEngineScript document_script(const QString& name, const QString& source, quint32 world,
                                 bool sub_frames) {
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(world);
    script.setRunsOnSubFrames(sub_frames);
    return script;
}

} // namespace ruvia::platform
