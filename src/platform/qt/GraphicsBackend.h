#pragma once

namespace ruvia::platform {

/// Picks how the web views reach the screen; call once after the QApplication exists and before
/// the first window. Where OpenGL is only a software renderer (a virtual machine, a remote
/// session, no GPU driver), the engine's own software compositor costs a fraction of the CPU
/// that compositing through software OpenGL does. QT_QUICK_BACKEND, when set, decides instead.
void choose_graphics_backend();

} // namespace ruvia::platform
