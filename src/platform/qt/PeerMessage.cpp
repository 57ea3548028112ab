#include "platform/qt/PeerMessage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QtEndian>

namespace ruvia::platform {

QByteArray encode_peer_message(const std::vector<std::string>& args, const std::string& cwd) {
    QJsonArray list;
    for (const auto& arg : args) {
        list.append(QString::fromStdString(arg));
    }
    QJsonObject object;
    object.insert(QStringLiteral("args"), list);
    object.insert(QStringLiteral("cwd"), QString::fromStdString(cwd));
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    QByteArray message(4, '\0');
    qToBigEndian(static_cast<std::uint32_t>(json.size()), message.data());
    return message + json;
}

bool decode_peer_message(const QByteArray& json, std::vector<std::string>& args, std::string& cwd) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return false;
    }
    const QJsonObject object = doc.object();
    const QJsonValue list = object.value(QStringLiteral("args"));
    const QJsonValue dir = object.value(QStringLiteral("cwd"));
    if (!list.isArray() || !dir.isString()) {
        return false;
    }
    for (const QJsonValue item : list.toArray()) {
        if (!item.isString()) {
            return false;
        }
        args.push_back(item.toString().toStdString());
    }
    cwd = dir.toString().toStdString();
    return true;
}

} // namespace ruvia::platform
