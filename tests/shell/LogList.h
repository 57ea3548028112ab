#pragma once
// The fake platform's log as a QStringList, so that QCOMPARE prints both sides on a mismatch.

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

inline QStringList qlist(const std::vector<std::string>& entries) {
    QStringList out;
    for (const auto& e : entries)
        out << QString::fromStdString(e);
    return out;
}
