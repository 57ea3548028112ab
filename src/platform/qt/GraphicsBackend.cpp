#include "platform/qt/GraphicsBackend.h"

#include <QByteArray>
#include <QDir>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace ruvia::platform {
namespace {

// On Linux a GPU is reached through a DRM render node or NVIDIA's own device files. Without
// either, OpenGL can only be a software renderer, and the question needs no OpenGL context:
// loading the driver just to ask leaves its memory behind for the life of the process.
bool without_gpu_device() {
#ifdef Q_OS_LINUX
    return QDir(QStringLiteral("/dev/dri"))
               .entryList({QStringLiteral("renderD*")}, QDir::System)
               .isEmpty() &&
           QDir(QStringLiteral("/dev"))
               .entryList({QStringLiteral("nvidia*")}, QDir::System)
               .isEmpty();
#else
    return false;
#endif
}

bool software_opengl() {
    QOpenGLContext context;
    if (!context.create()) {
        return false;
    }
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface)) {
        return false;
    }
    const auto* renderer =
        reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    const QByteArray name = QByteArray(renderer != nullptr ? renderer : "").toLower();
    context.doneCurrent();
    return name.contains("llvmpipe") || name.contains("softpipe") || name.contains("swiftshader") ||
           name.contains("software rasterizer");
}

} // namespace

void choose_graphics_backend() {
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) {
        return;
    }
    if (without_gpu_device() || software_opengl()) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
}

} // namespace ruvia::platform
