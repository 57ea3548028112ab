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

# The distribution's hardening flags (Debian and its derivatives: dpkg-buildflags with every
# hardening feature on), for the program and the package made from this build. The optimisation,
# debug and path-mapping flags stay with the build type and the build folder.
option(RUVIA_DISTRIBUTION_HARDENING "Build with the hardening flags of dpkg-buildflags" ON)
if(RUVIA_DISTRIBUTION_HARDENING AND UNIX AND NOT APPLE AND NOT CMAKE_CROSSCOMPILING
   AND NOT RUVIA_FUZZ)
  find_program(RUVIA_DPKG_BUILDFLAGS dpkg-buildflags)
  if(RUVIA_DPKG_BUILDFLAGS)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                "${RUVIA_DPKG_BUILDFLAGS}" --get ${kind}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
      endif()
      separate_arguments(flags UNIX_COMMAND "${flags}")
      list(FILTER flags EXCLUDE REGEX "^-(g|O.*|ffile-prefix-map=.*|fdebug-prefix-map=.*)$")
      if(kind STREQUAL "LDFLAGS")
        target_link_options(ruvia_settings INTERFACE ${flags})
      else()
        target_compile_options(ruvia_settings INTERFACE ${flags})
      endif()
    endforeach()
  endif()
endif()
