# The Windows build, compiled with mingw-w64 against the Qt 6 headers of this Linux machine.
# Qt for Windows and the Windows builds of the libraries are not available here, but their
# headers are the same on every system: stand-in targets carry those headers (and the
# definitions Qt gives Windows programs), every translation unit is compiled, and linking is
# skipped. The source lists, per-OS file choices and compile settings are the build's own.

set(RUVIA_WINDOWS_QT_HEADERS "/usr/include/x86_64-linux-gnu/qt6" CACHE PATH
  "Qt 6 header folder (any system's: the headers are the same)")
set(RUVIA_WINDOWS_QT_EXTRA_HEADERS "/var/cache/ruvia/qt6-windows-headers" CACHE PATH
  "Qt's Windows-only headers where the Qt 6 header folder leaves them out (scripts/qt-windows-headers)")
set(RUVIA_WINDOWS_QT_TOOLS "/usr/lib/qt6/libexec" CACHE PATH "Folder with this machine's moc and rcc")
set(RUVIA_WINDOWS_LIBRARY_HEADERS "/usr/include" CACHE PATH
  "Folder with the headers of nlohmann-json, libsodium, libzip, brotli, ICU and zlib")
set(RUVIA_HOST_EMBED "" CACHE FILEPATH "ruvia-embed built for this machine (runs at build time)")
if(NOT WIN32)
  message(FATAL_ERROR "RUVIA_WINDOWS_COMPILE_CHECK needs a Windows compiler (cmake/toolchain-mingw64.cmake)")
endif()
if(NOT EXISTS "${RUVIA_WINDOWS_QT_HEADERS}/QtCore/qglobal.h")
  message(FATAL_ERROR "No Qt 6 headers in ${RUVIA_WINDOWS_QT_HEADERS}")
endif()
set(_qt_extra_headers "")
if(NOT EXISTS "${RUVIA_WINDOWS_QT_HEADERS}/QtGui/qwindowdefs_win.h")
  if(NOT EXISTS "${RUVIA_WINDOWS_QT_EXTRA_HEADERS}/QtGui/qwindowdefs_win.h")
    message(FATAL_ERROR "${RUVIA_WINDOWS_QT_HEADERS} has no Windows-only headers and "
      "${RUVIA_WINDOWS_QT_EXTRA_HEADERS} neither (scripts/qt-windows-headers fetches them)")
  endif()
  set(_qt_extra_headers "${RUVIA_WINDOWS_QT_EXTRA_HEADERS}")
endif()
# The version of the headers, for the build's own version checks.
file(STRINGS "${RUVIA_WINDOWS_QT_HEADERS}/QtCore/qconfig.h" _qt_version_line
  REGEX "^#define QT_VERSION_STR ")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" _qt_version "${_qt_version_line}")
if(NOT _qt_version)
  message(FATAL_ERROR "No QT_VERSION_STR in the Qt 6 headers of ${RUVIA_WINDOWS_QT_HEADERS}")
endif()
string(REPLACE "." ";" _qt_version_parts "${_qt_version}")
list(GET _qt_version_parts 1 _qt_version_minor)
if(NOT EXISTS "${RUVIA_HOST_EMBED}")
  message(FATAL_ERROR "RUVIA_HOST_EMBED must name ruvia-embed built for this machine")
endif()

# Compiling is the check: each translation unit is compiled to the end of its semantic
# analysis (no code is generated), libraries and programs are empty files.
set(_touch "\"${CMAKE_COMMAND}\" -E touch")
foreach(lang C CXX)
  set(CMAKE_${lang}_COMPILE_OBJECT
    "<CMAKE_${lang}_COMPILER> <DEFINES> <INCLUDES> <FLAGS> -fsyntax-only <SOURCE> && ${_touch} <OBJECT>")
  set(CMAKE_${lang}_ARCHIVE_CREATE "${_touch} <TARGET>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "${_touch} <TARGET>")
  set(CMAKE_${lang}_ARCHIVE_FINISH "")
  set(CMAKE_${lang}_LINK_EXECUTABLE "${_touch} <TARGET>")
endforeach()

# The library folders one by one: the system folder itself would put the C library's headers
# of this machine before mingw's.
set(_headers "${CMAKE_BINARY_DIR}/windows-check-include")
file(MAKE_DIRECTORY "${_headers}")
foreach(entry nlohmann sodium sodium.h zip.h zipconf.h brotli unicode zlib.h zconf.h)
  if(NOT EXISTS "${RUVIA_WINDOWS_LIBRARY_HEADERS}/${entry}")
    message(FATAL_ERROR "Missing ${RUVIA_WINDOWS_LIBRARY_HEADERS}/${entry}")
  endif()
  if(NOT EXISTS "${_headers}/${entry}")
    file(CREATE_LINK "${RUVIA_WINDOWS_LIBRARY_HEADERS}/${entry}" "${_headers}/${entry}" SYMBOLIC)
  endif()
endforeach()

function(_ruvia_header_target name)
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_headers}")
endfunction()
_ruvia_header_target(nlohmann_json::nlohmann_json)
_ruvia_header_target(PkgConfig::SODIUM)
_ruvia_header_target(PkgConfig::BROTLI)
_ruvia_header_target(PkgConfig::LIBZIP)
_ruvia_header_target(ICU::uc)
_ruvia_header_target(ICU::i18n)
_ruvia_header_target(ICU::data)
_ruvia_header_target(ZLIB::ZLIB)

# Qt modules with the modules their headers include.
set(_qt_modules
  "Core:"
  "Gui:Core"
  "Widgets:Gui"
  "Network:Core"
  "PrintSupport:Widgets"
  "OpenGL:Gui"
  "QmlIntegration:"
  "Qml:Core,Network,QmlIntegration"
  "QmlModels:Qml"
  "Quick:Gui,Qml,QmlModels,OpenGL,Network"
  "Positioning:Core"
  "WebChannel:Core"
  "WebSockets:Network"
  "WebEngineCore:Core,Gui,Network"
  "WebEngineWidgets:WebEngineCore,Widgets"
  "Test:Core")
foreach(entry IN LISTS _qt_modules)
  string(REPLACE ":" ";" parts "${entry}")
  string(REPLACE "," ";" parts "${parts}")
  list(POP_FRONT parts module)
  string(TOUPPER "${module}" upper)
  add_library(Qt6::${module} INTERFACE IMPORTED GLOBAL)
  set(deps "")
  foreach(dep IN LISTS parts)
    list(APPEND deps Qt6::${dep})
  endforeach()
  set_target_properties(Qt6::${module} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES
      "${RUVIA_WINDOWS_QT_HEADERS};${RUVIA_WINDOWS_QT_HEADERS}/Qt${module};${_qt_extra_headers}"
    INTERFACE_COMPILE_DEFINITIONS "QT_${upper}_LIB"
    INTERFACE_LINK_LIBRARIES "${deps}")
endforeach()
# Qt gives every Windows program that links it the wide-character API.
set_property(TARGET Qt6::Core APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS UNICODE _UNICODE)
set_property(TARGET Qt6::Core PROPERTY INTERFACE_QT_MAJOR_VERSION 6)
set(Qt6Core_VERSION_MAJOR 6)
set(Qt6Core_VERSION_MINOR ${_qt_version_minor})
set(Qt6Core_VERSION ${_qt_version})
set(Qt6_VERSION ${_qt_version})
foreach(tool moc rcc)
  add_executable(Qt6::${tool} IMPORTED GLOBAL)
  set_target_properties(Qt6::${tool} PROPERTIES IMPORTED_LOCATION "${RUVIA_WINDOWS_QT_TOOLS}/${tool}")
endforeach()

# The build's find_package() and pkg_check_modules() calls find the stand-ins above.
set(_finders "${CMAKE_BINARY_DIR}/windows-check-cmake")
foreach(package Qt6:${_qt_version} nlohmann_json:3.11.2)
  string(REPLACE ":" ";" parts "${package}")
  list(GET parts 0 name)
  list(GET parts 1 version)
  file(WRITE "${_finders}/${name}/${name}Config.cmake" "# stand-in: the targets exist already\n")
  file(WRITE "${_finders}/${name}/${name}ConfigVersion.cmake"
    "set(PACKAGE_VERSION ${version})\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n")
  set(${name}_DIR "${_finders}/${name}" CACHE PATH "" FORCE)
endforeach()
file(WRITE "${_finders}/FindPkgConfig.cmake" "set(PkgConfig_FOUND TRUE)\nset(PKG_CONFIG_FOUND TRUE)\nmacro(pkg_check_modules)\nendmacro()\n")
file(WRITE "${_finders}/FindICU.cmake" "set(ICU_FOUND TRUE)\n")
file(WRITE "${_finders}/FindZLIB.cmake" "set(ZLIB_FOUND TRUE)\n")
list(PREPEND CMAKE_MODULE_PATH "${_finders}")

# ruvia_windows_compile_check_done(<program>)
# Writes windows-sources.txt: every source compiled for <program> and the libraries it links
# (the build's own lists, after the per-OS choices), and stops the configure when a
# Windows-only file of src/ is not among them, so that no such file goes unchecked.
function(ruvia_windows_compile_check_done program)
  set(pending ${program} ruvia-embed)
  set(seen "")
  set(sources "")
  while(pending)
    list(POP_FRONT pending target)
    if(target IN_LIST seen OR NOT TARGET ${target})
      continue()
    endif()
    list(APPEND seen ${target})
    get_target_property(imported ${target} IMPORTED)
    get_target_property(type ${target} TYPE)
    if(imported OR type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(files ${target} SOURCES)
    foreach(file IN LISTS files)
      if(file MATCHES "^\\$<" OR NOT file MATCHES "\\.(c|cpp|rc)$")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY "${dir}" NORMALIZE)
      list(APPEND sources "${file}")
    endforeach()
    get_target_property(links ${target} LINK_LIBRARIES)
    if(links)
      list(APPEND pending ${links})
    endif()
  endwhile()
  list(REMOVE_DUPLICATES sources)
  list(SORT sources)
  set(listing "")
  foreach(file IN LISTS sources)
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${file}" NORMALIZE generated)
    if(generated)
      cmake_path(RELATIVE_PATH file BASE_DIRECTORY "${CMAKE_BINARY_DIR}" OUTPUT_VARIABLE rel)
      string(APPEND listing "<build>/${rel}\n")
    else()
      cmake_path(RELATIVE_PATH file BASE_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE rel)
      string(APPEND listing "${rel}\n")
    endif()
  endforeach()
  file(WRITE "${CMAKE_BINARY_DIR}/windows-sources.txt" "${listing}")

  file(GLOB_RECURSE windows_only RELATIVE "${CMAKE_SOURCE_DIR}" CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/src/*_win.cpp" "${CMAKE_SOURCE_DIR}/src/platform/win/*.cpp")
  string(REPLACE "\n" ";" compiled "${listing}")
  foreach(file IN LISTS windows_only)
    if(NOT file IN_LIST compiled)
      message(FATAL_ERROR "${file} is Windows-only but no target of the Windows build compiles it")
    endif()
  endforeach()
endfunction()
