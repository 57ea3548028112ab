# The Debian package: `cpack --config <build>/CPackConfig.cmake` (or the "package" target)
# turns the built shell into ruvia-desktop_<version>+<distribution>_amd64.deb (e.g.
# ruvia-desktop_0.3.2+deb12_amd64.deb on Debian 12, +deb13 on Debian 13). CPack packs the build tree as
# it is, so making the package costs seconds, not a second build.
#
# Layout: the program and its spell-check dictionary in /usr/lib/ruvia-desktop (the web engine
# looks for qtwebengine_dictionaries beside the executable), /usr/bin/ruvia-desktop a link to
# it, the desktop entry, the AppStream metainfo, the hicolor icons, a manual page, and the
# copyright and changelog files. The packed executable is stamped "deb", so the updater leaves
# this copy to the system's package manager.

set(RUVIA_PACKAGE_VENDOR "RUVIA" CACHE STRING "The organisation that ships the package")
set(RUVIA_PACKAGE_MAINTAINER "RUVIA <ruvia@${RUVIA_ORGANISATION_DOMAIN}>" CACHE STRING
  "Maintainer field of the Debian package: name <address>")

get_target_property(RUVIA_APP_IDENTIFIER ruvia_build_config_product RUVIA_APP_IDENTIFIER)
set(RUVIA_DESKTOP_ID "${RUVIA_APP_IDENTIFIER}.desktop")
# The desktop entry is named after the identifier, which Qt also gives the window as its
# Wayland application id; on X11 the window's class is the application name, the product name
# (the package test reads it from the window).
set(RUVIA_WM_CLASS "${RUVIA_PRODUCT_NAME}")

# The release date is the date of the commit built, so packages of the same commit match.
execute_process(COMMAND git log -1 --format=%ct
  WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE RUVIA_RELEASE_EPOCH
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE git_rc)
if(NOT git_rc EQUAL 0 OR RUVIA_RELEASE_EPOCH STREQUAL "")
  string(TIMESTAMP RUVIA_RELEASE_EPOCH "%s" UTC)
endif()
set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} "${RUVIA_RELEASE_EPOCH}")
string(TIMESTAMP RUVIA_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP RUVIA_COPYRIGHT_YEAR "%Y" UTC)
string(TIMESTAMP RUVIA_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")

set(pkg_src "${CMAKE_SOURCE_DIR}/packaging/linux")
set(pkg_out "${CMAKE_BINARY_DIR}/packaging")
configure_file("${pkg_src}/ruvia-desktop.desktop.in" "${pkg_out}/${RUVIA_DESKTOP_ID}" @ONLY)
configure_file("${pkg_src}/metainfo.xml.in" "${pkg_out}/${RUVIA_APP_IDENTIFIER}.metainfo.xml" @ONLY)
configure_file("${pkg_src}/copyright.in" "${pkg_out}/copyright" @ONLY)
configure_file("${pkg_src}/ruvia-desktop.1.in" "${pkg_out}/ruvia-desktop.1" @ONLY)
file(WRITE "${pkg_out}/changelog"
  "ruvia-desktop (${PROJECT_VERSION}) stable; urgency=medium\n\n"
  "  * Release ${PROJECT_VERSION}.\n\n"
  " -- ${RUVIA_PACKAGE_MAINTAINER}  ${RUVIA_CHANGELOG_DATE}\n")
# Debian wants both compressed with gzip -9n (no name, no time stamp).
foreach(f changelog ruvia-desktop.1)
  execute_process(COMMAND gzip -9nf -k "${pkg_out}/${f}" RESULT_VARIABLE gz_rc)
  if(NOT gz_rc EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${pkg_out}/${f}")
  endif()
endforeach()
file(CREATE_LINK ../lib/ruvia-desktop/ruvia-desktop "${pkg_out}/ruvia-desktop" SYMBOLIC)

install(TARGETS ruvia-desktop RUNTIME DESTINATION lib/ruvia-desktop)
if(TARGET ruvia_dictionaries)
  install(FILES "${CMAKE_BINARY_DIR}/bin/qtwebengine_dictionaries/pt-PT.bdic"
    DESTINATION lib/ruvia-desktop/qtwebengine_dictionaries PERMISSIONS OWNER_READ OWNER_WRITE
    GROUP_READ WORLD_READ)
endif()
install(FILES "${pkg_out}/ruvia-desktop" DESTINATION bin)
install(FILES "${pkg_out}/${RUVIA_DESKTOP_ID}" DESTINATION share/applications)
install(FILES "${pkg_out}/${RUVIA_APP_IDENTIFIER}.metainfo.xml" DESTINATION share/metainfo)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES "${pkg_src}/icons/${size}x${size}.png" DESTINATION share/icons/hicolor/${size}x${size}/apps
    RENAME ruvia-desktop.png)
endforeach()
install(FILES "${pkg_out}/ruvia-desktop.1.gz" DESTINATION share/man/man1)
install(FILES "${pkg_out}/copyright" "${pkg_out}/changelog.gz" DESTINATION share/doc/ruvia-desktop)

configure_file("${pkg_src}/StampPackage.cmake.in" "${pkg_out}/StampPackage.cmake" @ONLY)

# The package depends on the versions of Qt and the other libraries of the distribution it is
# built on (dpkg-shlibdeps), so it fits that distribution only: its version says which, and a
# later distribution's sorts after an earlier one's.
file(STRINGS /etc/os-release _os_release REGEX "^(ID|VERSION_ID)=")
set(_os_id "")
set(_os_version "")
foreach(line IN LISTS _os_release)
  if(line MATCHES "^ID=\"?([^\"]*)\"?$")
    set(_os_id "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^VERSION_ID=\"?([^\"]*)\"?$")
    set(_os_version "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(_os_id STREQUAL "debian")
  set(_os_tag "deb${_os_version}")
else()
  set(_os_tag "${_os_id}${_os_version}")
endif()
set(RUVIA_DEB_VERSION "${PROJECT_VERSION}+${_os_tag}")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ruvia-desktop)
set(CPACK_PACKAGE_VERSION "${RUVIA_DEB_VERSION}")
set(CPACK_PACKAGE_VENDOR "${RUVIA_PACKAGE_VENDOR}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS "${pkg_out}/StampPackage.cmake")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RUVIA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${RUVIA_ORGANISATION_DOMAIN}/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client of the RUVIA intranet application")
set(CPACK_PACKAGE_DESCRIPTION "RUVIA desktop gives the organisation's intranet web application, RUVIA, a
window and a place of its own on the desktop: a tray icon with its menu,
desktop notifications, an unread indicator and start at sign-in. Addresses
outside the organisation's server open in the default browser.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the binary's libraries do not name: the web engine's resources and page translations,
# and the Qt translations of the standard dialogs. The engine's helper process
# (libqt6webenginecore6-bin) comes with the engine library's own dependencies.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6webengine6-data, qt6-translations-l10n")
# SVG icons of the icon theme, and the native Wayland window system plug-in (X11 works without).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6svg6, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
