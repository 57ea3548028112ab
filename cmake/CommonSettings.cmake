# Compile settings shared by every target of the project.
option(RUVIA_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

add_library(ruvia_settings INTERFACE)
target_compile_features(ruvia_settings INTERFACE cxx_std_20)
if(MSVC)
  # The release compiler: strict conformance, UTF-8 sources (the texts are Portuguese).
  target_compile_options(ruvia_settings INTERFACE
    /W4 /utf-8 /permissive- /Zc:__cplusplus
    $<$<BOOL:${RUVIA_WARNINGS_AS_ERRORS}>:/WX>)
else()
  # GCC and Clang (mingw-w64 included).
  target_compile_options(ruvia_settings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Wimplicit-fallthrough
    $<$<BOOL:${RUVIA_WARNINGS_AS_ERRORS}>:-Werror>)
endif()
target_compile_definitions(ruvia_settings INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_URL_CAST_FROM_STRING
  QT_NO_CAST_FROM_BYTEARRAY QT_USE_QSTRINGBUILDER QT_NO_KEYWORDS)
