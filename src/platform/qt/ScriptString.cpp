#include "platform/qt/ScriptString.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace ruvia::platform {

QString script_string(const QString& text) {
    // The one string of a JSON array, without the array's brackets.
    QString literal =
        QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    literal = literal.mid(1, literal.size() - 2);
    return literal.replace(QStringLiteral("</"), QStringLiteral("<\\/"));
}

} // namespace ruvia::platform
