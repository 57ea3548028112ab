#include "platform/qt/Autostart_linux.h"

#include "core/Names.h"

#include "platform/qt/Facilities.h"
#include "platform/qt/Paths_linux.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <system_error>

namespace ruvia::platform {
namespace xdg {
namespace {

// Escapes of the desktop-entry string type; they apply on top of the Exec quoting.
std::string escape_string_value(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

bool is_true(const QByteArray& value) {
    return value.trimmed() == "true";
}
bool is_false(const QByteArray& value) {
    return value.trimmed() == "false";
}

class XdgAutostart final : public Autostart {
  public:
    XdgAutostart(std::string product_name, std::filesystem::path entry,
                 std::filesystem::path executable)
        : product_name_(std::move(product_name)), entry_(std::move(entry)),
          executable_(std::move(executable)) {}

    Result<bool> is_enabled() override {
        std::error_code ec;
        if (!std::filesystem::exists(entry_, ec)) {
            if (ec) {
                return make_error(ec.message());
            }
            return false;
        }
        QFile file(QString::fromStdString(entry_.string()));
        if (!file.open(QIODevice::ReadOnly)) {
            return make_error(file.errorString().toStdString());
        }
        // A desktop environment switches an entry off in place rather than removing it.
        bool in_main_group = false;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine().trimmed();
            if (line.startsWith('[')) {
                in_main_group = line == "[Desktop Entry]";
                continue;
            }
            const qsizetype eq = line.indexOf('=');
            if (!in_main_group || eq < 0) {
                continue;
            }
            const QByteArray key = line.left(eq).trimmed();
            const QByteArray value = line.mid(eq + 1);
            if ((key == "Hidden" && is_true(value)) ||
                (key == "X-GNOME-Autostart-enabled" && is_false(value))) {
                return false;
            }
        }
        return true;
    }

    Status enable() override {
        std::error_code ec;
        std::filesystem::create_directories(entry_.parent_path(), ec);
        if (ec) {
            return make_error(ec.message());
        }
        const std::string text = "[Desktop Entry]\n"
                                 "Type=Application\n"
                                 "Name=" +
                                 escape_string_value(product_name_) +
                                 "\n"
                                 "Exec=" +
                                 desktop_exec_value(executable_.string()) +
                                 "\n"
                                 // Once the program is removed, desktops skip the entry.
                                 "TryExec=" +
                                 escape_string_value(executable_.string()) +
                                 "\n"
                                 "Icon=" +
                                 std::string(names::icon) +
                                 "\n"
                                 "X-GNOME-Autostart-enabled=true\n";
        QSaveFile file(QString::fromStdString(entry_.string()));
        if (!file.open(QIODevice::WriteOnly)) {
            return make_error(file.errorString().toStdString());
        }
        if (file.write(text.data(), static_cast<qint64>(text.size())) !=
                static_cast<qint64>(text.size()) ||
            !file.commit()) {
            return make_error(file.errorString().toStdString());
        }
        return Status::success();
    }

    Status disable() override {
        std::error_code ec;
        std::filesystem::remove(entry_, ec);
        if (ec) {
            return make_error(ec.message());
        }
        return Status::success();
    }

  private:
    std::string product_name_;
    std::filesystem::path entry_;
    std::filesystem::path executable_;
};

// Gives every call the error that keeps it from working.
class BrokenAutostart final : public Autostart {
  public:
    explicit BrokenAutostart(Error error) : error_(std::move(error)) {}
    Result<bool> is_enabled() override { return error_; }
    Status enable() override { return error_; }
    Status disable() override { return error_; }

  private:
    Error error_;
};

} // namespace

std::string desktop_exec_value(const std::string& executable) {
    // Quoted as a whole so that reserved characters (blanks, quotes, $, ~, ...) lose their
    // meaning; inside the quotes ", `, $ and \ take a backslash, and % is doubled because
    // launchers expand field codes after removing the quotes.
    std::string quoted = "\"";
    for (char c : executable) {
        switch (c) {
        case '"':
        case '`':
        case '$':
        case '\\':
            quoted += '\\';
            quoted += c;
            break;
        case '%':
            quoted += "%%";
            break;
        default:
            quoted += c;
            break;
        }
    }
    quoted += '"';
    return escape_string_value(quoted);
}

std::filesystem::path autostart_target(const std::string& appimage,
                                       const std::filesystem::path& executable) {
    const std::filesystem::path image(appimage);
    std::error_code ec;
    if (image.is_absolute() && std::filesystem::is_regular_file(image, ec)) {
        return image;
    }
    return executable;
}

std::unique_ptr<Autostart> make_xdg_autostart(std::string product_name, std::string app_identifier,
                                              std::filesystem::path config_home,
                                              std::filesystem::path executable) {
    auto entry = config_home / "autostart" / (app_identifier + ".desktop");
    return std::make_unique<XdgAutostart>(std::move(product_name), std::move(entry),
                                          std::move(executable));
}

} // namespace xdg

std::unique_ptr<Autostart> make_autostart(const std::string& product_name,
                                          const std::string& app_identifier,
                                          const std::string& appimage_file) {
    auto config_home = xdg::base_dir("XDG_CONFIG_HOME", ".config");
    if (!config_home) {
        return std::make_unique<xdg::BrokenAutostart>(config_home.error());
    }
    auto executable = xdg::running_executable();
    if (!executable) {
        return std::make_unique<xdg::BrokenAutostart>(executable.error());
    }
    return xdg::make_xdg_autostart(product_name, app_identifier, *config_home,
                                   xdg::autostart_target(appimage_file, *executable));
}

} // namespace ruvia::platform
