#include "platform/qt/ScriptString.h"

#include "core/ScriptLiteral.h"

namespace ruvia::platform {

QString script_string(const QString& text) {
    QString literal = QString::fromStdString(script_literal(text.toStdString()));
    return literal.replace(QStringLiteral("</"), QStringLiteral("<\\/"));
}

} // namespace ruvia::platform
