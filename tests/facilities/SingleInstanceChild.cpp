// A program that claims the single instance, for the single-instance test.
//   claim <key> [args...]  primary: prints "primary", then one JSON line for every second
//                          start it hears of, until killed; otherwise prints "secondary".
//   hang <key>             as claim, but the primary never serves its event loop.

#include "platform/qt/Facilities.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::cerr << "usage: claim|hang <key> [args...]\n";
        return 2;
    }
    const std::string mode = argv[1];
    std::vector<std::string> args(argv + 3, argv + argc);
    auto instance = ruvia::platform::make_single_instance(argv[2]);
    const bool primary = instance->claim(
        args, QDir::currentPath().toStdString(),
        [](const std::vector<std::string>& second_args, const std::string& cwd) {
            QJsonArray list;
            for (const auto& arg : second_args) {
                list.append(QString::fromStdString(arg));
            }
            QJsonObject message{{QStringLiteral("args"), list},
                                {QStringLiteral("cwd"), QString::fromStdString(cwd)}};
            std::cout << QJsonDocument(message).toJson(QJsonDocument::Compact).toStdString()
                      << std::endl;
        });
    std::cout << (primary ? "primary" : "secondary") << std::endl;
    if (!primary) {
        return 0;
    }
    if (mode == "hang") {
        std::this_thread::sleep_for(std::chrono::minutes(2));
        return 0;
    }
    return app.exec();
}
