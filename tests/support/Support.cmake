# ruvia_test_support: the harness for tests that run real things. It starts an Xvfb display,
# reads and closes top-level X11 windows and watches them as a taskbar does (icon, attention
# requests), makes a test certificate authority, serves HTTPS on loopback, speaks the DevTools
# protocol to the shell's engine, runs a private D-Bus session with a notification daemon and a
# tray host, and starts the real ruvia-desktop executable in a throwaway home. Every file of
# this folder belongs to the library.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
file(GLOB RUVIA_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp")
add_library(ruvia_test_support STATIC ${RUVIA_TEST_SUPPORT_SOURCES})
target_include_directories(ruvia_test_support PUBLIC "${CMAKE_SOURCE_DIR}/tests")
target_link_libraries(ruvia_test_support
  PUBLIC ruvia_settings Qt6::Core Qt6::Gui Qt6::Network Qt6::WebSockets Qt6::DBus Qt6::Test
  PRIVATE PkgConfig::XCB ruvia_build_config_product)
target_compile_definitions(ruvia_test_support PRIVATE
  RUVIA_SHELL_EXECUTABLE="${CMAKE_BINARY_DIR}/bin/ruvia-desktop"
  RUVIA_TEST_SUPPORT_DIR="${CMAKE_CURRENT_LIST_DIR}")
