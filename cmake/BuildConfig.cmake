# The values a real organisation sets when it builds its shell. Every one is a cache
# variable with a default under the reserved ".example" domain, so that a build made
# without them can never reach a real host. They become one generated header of constants
# (ruvia/BuildConfig.h) through ruvia_build_config().

set(RUVIA_SERVER_BASE_URL "https://app.ruvia.example" CACHE STRING
  "The organisation's web server: https, no path, no trailing slash")
set(RUVIA_ORGANISATION_DOMAIN "ruvia.example" CACHE STRING
  "The organisation's public web domain")
set(RUVIA_APP_IDENTIFIER "" CACHE STRING
  "Application identifier; empty means the reversed organisation domain followed by .desktop")
set(RUVIA_UPDATE_ENDPOINT "https://updates.ruvia.example/latest.json" CACHE STRING
  "Release manifest address: https, path /latest.json")
# Public half of a release key pair whose secret half is kept in no repository. During a key
# rotation it holds two keys, the current one and the next one, separated by a comma.
set(RUVIA_UPDATER_PUBKEY
  "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQ0JDRjE4MDJCQjE1QTQ4OQpSV1NKcEJXN0FoalB5K2lvSFBEeHFTNFJZS0FlaTUzNG9UV09meTBPeW9rY25PSVloWlFWbGNqdwo="
  CACHE STRING "Base64 of the minisign public-key file that signs releases; during a rotation the current key, a comma and the next key")
set(RUVIA_UPDATER_EXTRA_CA_FILE "" CACHE FILEPATH
  "PEM file of a certificate authority the updater trusts besides the system's (empty: none; for test and demo builds)")
set(RUVIA_INSTALL_MODE "passive" CACHE STRING "Installer mode during an update: passive, quiet or basicUi")
# Self-update. OFF leaves the update task out of the shell: no update thread, no request to
# the update server (for organisations that deploy through their own software distribution).
option(RUVIA_SELF_UPDATE "Let the shell update itself from the organisation's update server" ON)
set(RUVIA_UPDATE_CHECK_INTERVAL "21600" CACHE STRING
  "Seconds between two update checks after the first one (at least 60)")
# Bounds of the update's downloads and of the restart after an AppImage update.
set(RUVIA_UPDATE_INSTALLER_MAX_BYTES "1073741824" CACHE STRING
  "Largest installer the updater downloads, in bytes (checked against Content-Length and the bytes received)")
set(RUVIA_UPDATE_STALL_SECONDS "60" CACHE STRING
  "An update transfer with no byte for this many seconds is given up")
set(RUVIA_UPDATE_MANIFEST_SECONDS "60" CACHE STRING
  "Longest time the release manifest's transfer may take, in seconds")
# The installer has no total bound, so that a slow link gets it in the end; a transfer that
# brings fewer than MIN_KIB in the last WINDOW_SECONDS is given up (a trickle).
set(RUVIA_UPDATE_INSTALLER_MIN_KIB "128" CACHE STRING
  "The installer's download is given up when fewer than this many KiB arrived in the last RUVIA_UPDATE_INSTALLER_WINDOW_SECONDS")
set(RUVIA_UPDATE_INSTALLER_WINDOW_SECONDS "120" CACHE STRING
  "The window of the installer's rate rule, in seconds")
set(RUVIA_UPDATE_RELAUNCH_SECONDS "30" CACHE STRING
  "Time an updated AppImage has to start and answer before the previous one is put back")
# Freshness of an offer: an offer whose signature is older than this many days is refused
# (0: off), so that a mirror frozen on an old release shows up as refused offers in the log.
set(RUVIA_UPDATE_MAX_OFFER_AGE "0" CACHE STRING
  "Days after its signing that a release offer is still accepted (0: no limit)")
function(_ruvia_check_offer_age value)
  if(NOT value MATCHES "^(0|[1-9][0-9]?[0-9]?[0-9]?[0-9]?)$")
    message(FATAL_ERROR "RUVIA_UPDATE_MAX_OFFER_AGE must be 0 (off) or a number of days up to 99999: '${value}'")
  endif()
endfunction()
_ruvia_check_offer_age("${RUVIA_UPDATE_MAX_OFFER_AGE}")
foreach(_ruvia_bound INSTALLER_MAX_BYTES STALL_SECONDS MANIFEST_SECONDS INSTALLER_MIN_KIB
    INSTALLER_WINDOW_SECONDS RELAUNCH_SECONDS)
  if(NOT RUVIA_UPDATE_${_ruvia_bound} MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "RUVIA_UPDATE_${_ruvia_bound} must be a positive whole number: '${RUVIA_UPDATE_${_ruvia_bound}}'")
  endif()
endforeach()
set(RUVIA_PRODUCT_NAME "RUVIA")
set(RUVIA_VERSION "${PROJECT_VERSION}")

# Decodes standard base64 into a list of byte values (0-255); sets OUT to "" on bad input.
function(_ruvia_base64_bytes text out)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(REGEX REPLACE "=+$" "" body "${text}")
  string(LENGTH "${body}" len)
  set(bytes "")
  set(acc 0)
  set(bits 0)
  if(len EQUAL 0)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  math(EXPR last "${len} - 1")
  foreach(i RANGE ${last})
    string(SUBSTRING "${body}" ${i} 1 c)
    string(FIND "${alphabet}" "${c}" v)
    if(v LESS 0)
      set(${out} "" PARENT_SCOPE)
      return()
    endif()
    math(EXPR acc "((${acc} << 6) | ${v}) & 0xFFFFFF")
    math(EXPR bits "${bits} + 6")
    if(bits GREATER_EQUAL 8)
      math(EXPR bits "${bits} - 8")
      math(EXPR byte "(${acc} >> ${bits}) & 0xFF")
      list(APPEND bytes ${byte})
    endif()
  endforeach()
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()

# Checks one minisign public key; sets the variable named by the optional second argument to
# its key id (16 hexadecimal digits).
function(_ruvia_check_pubkey key)
  _ruvia_base64_bytes("${key}" bytes)
  set(text "")
  foreach(b IN LISTS bytes)
    if(b EQUAL 10)
      string(APPEND text "\n")
    elseif(b GREATER_EQUAL 32 AND b LESS 127)
      string(ASCII ${b} ch)
      string(APPEND text "${ch}")
    else()
      message(FATAL_ERROR "RUVIA_UPDATER_PUBKEY does not decode to a minisign public-key file")
    endif()
  endforeach()
  string(REPLACE "\n" ";" lines "${text}")
  list(LENGTH lines n)
  if(n LESS 2)
    message(FATAL_ERROR "RUVIA_UPDATER_PUBKEY does not decode to a minisign public-key file (two lines expected)")
  endif()
  list(GET lines 1 second)
  _ruvia_base64_bytes("${second}" keybytes)
  list(LENGTH keybytes klen)
  if(NOT klen EQUAL 42)
    message(FATAL_ERROR "RUVIA_UPDATER_PUBKEY: the key line must hold 42 bytes, it holds ${klen}")
  endif()
  list(GET keybytes 0 t0)
  list(GET keybytes 1 t1)
  if(NOT t0 EQUAL 69 OR NOT (t1 EQUAL 100 OR t1 EQUAL 68))
    message(FATAL_ERROR "RUVIA_UPDATER_PUBKEY: not an Ed25519 minisign key")
  endif()
  if(ARGC GREATER 1)
    set(id "")
    foreach(i RANGE 2 9)
      list(GET keybytes ${i} b)
      math(EXPR hex "${b}" OUTPUT_FORMAT HEXADECIMAL)
      string(APPEND id "${hex}-")
    endforeach()
    set(${ARGV1} "${id}" PARENT_SCOPE)
  endif()
endfunction()

# The release-key setting: one key, or the current and the next key separated by a comma.
# Sets <out_current> and <out_next> (empty without a next key).
function(_ruvia_check_release_keys value out_current out_next)
  string(REPLACE "," ";" keys "${value}")
  list(LENGTH keys n)
  if(n EQUAL 0 OR n GREATER 2 OR value MATCHES "(^,|,,|,$)")
    message(FATAL_ERROR "RUVIA_UPDATER_PUBKEY holds one key, or the current and the next key separated by one comma")
  endif()
  list(GET keys 0 current)
  _ruvia_check_pubkey("${current}" current_id)
  set(next "")
  if(n EQUAL 2)
    list(GET keys 1 next)
    _ruvia_check_pubkey("${next}" next_id)
    if(current_id STREQUAL next_id)
      message(FATAL_ERROR "RUVIA_UPDATER_PUBKEY: the next key has the same key id as the current one")
    endif()
  endif()
  set(${out_current} "${current}" PARENT_SCOPE)
  set(${out_next} "${next}" PARENT_SCOPE)
endfunction()

function(_ruvia_check_interval value)
  if(NOT value MATCHES "^[0-9]+$" OR value MATCHES "^0" OR value LESS 60 OR value GREATER 31536000)
    message(FATAL_ERROR "RUVIA_UPDATE_CHECK_INTERVAL must be a whole number of seconds from 60 to 31536000 (a year): '${value}'")
  endif()
endfunction()

function(_ruvia_check_https value what require_path)
  if(NOT value MATCHES "^https://[a-z0-9.-]+(:[0-9]+)?(/.*)?$")
    message(FATAL_ERROR "${what} must be an https address with a lower-case host name: '${value}'")
  endif()
  if(require_path STREQUAL "none" AND value MATCHES "^https://[^/]+/")
    message(FATAL_ERROR "${what} must have no path and no trailing slash: '${value}'")
  endif()
  if(require_path STREQUAL "latest" AND NOT value MATCHES "^https://[^/]+/latest\\.json$")
    message(FATAL_ERROR "${what} must have the path /latest.json: '${value}'")
  endif()
endfunction()

# ruvia_build_config(<target> [SERVER_BASE_URL v] [ORGANISATION_DOMAIN v] [UPDATE_ENDPOINT v]
#                    [UPDATER_PUBKEY v] [APP_IDENTIFIER v] [ALLOW_LOOPBACK])
# Makes an INTERFACE target that carries the generated header with these values
# (the cache variables unless given). Test builds use ALLOW_LOOPBACK to point at 127.0.0.1.
function(ruvia_build_config target)
  cmake_parse_arguments(ARG "ALLOW_LOOPBACK" "SERVER_BASE_URL;ORGANISATION_DOMAIN;UPDATE_ENDPOINT;UPDATER_PUBKEY;APP_IDENTIFIER" "" ${ARGN})
  foreach(v SERVER_BASE_URL ORGANISATION_DOMAIN UPDATE_ENDPOINT UPDATER_PUBKEY APP_IDENTIFIER)
    if(NOT DEFINED ARG_${v})
      set(ARG_${v} "${RUVIA_${v}}")
    endif()
  endforeach()
  _ruvia_check_https("${ARG_SERVER_BASE_URL}" "The server base URL" none)
  _ruvia_check_https("${ARG_UPDATE_ENDPOINT}" "The update endpoint" latest)
  if(NOT ARG_ORGANISATION_DOMAIN MATCHES "^[a-z0-9-]+(\\.[a-z0-9-]+)+$")
    message(FATAL_ERROR "The organisation domain must be a lower-case domain name: '${ARG_ORGANISATION_DOMAIN}'")
  endif()
  _ruvia_check_release_keys("${ARG_UPDATER_PUBKEY}" RUVIA_CFG_UPDATER_PUBKEY RUVIA_CFG_UPDATER_NEXT_PUBKEY)
  if(ARG_APP_IDENTIFIER STREQUAL "")
    string(REPLACE "." ";" labels "${ARG_ORGANISATION_DOMAIN}")
    list(REVERSE labels)
    list(JOIN labels "." reversed)
    set(ARG_APP_IDENTIFIER "${reversed}.desktop")
  endif()
  if(NOT ARG_APP_IDENTIFIER MATCHES "^[a-z0-9-]+(\\.[a-z0-9-]+)*\\.desktop$")
    message(FATAL_ERROR "The application identifier must be a reverse domain ending in .desktop: '${ARG_APP_IDENTIFIER}'")
  endif()
  if(NOT RUVIA_INSTALL_MODE MATCHES "^(passive|quiet|basicUi)$")
    message(FATAL_ERROR "RUVIA_INSTALL_MODE must be passive, quiet or basicUi")
  endif()
  set(RUVIA_CFG_SERVER_BASE_URL "${ARG_SERVER_BASE_URL}")
  set(RUVIA_CFG_ORGANISATION_DOMAIN "${ARG_ORGANISATION_DOMAIN}")
  set(RUVIA_CFG_UPDATE_ENDPOINT "${ARG_UPDATE_ENDPOINT}")
  set(RUVIA_CFG_APP_IDENTIFIER "${ARG_APP_IDENTIFIER}")
  set(RUVIA_CFG_UPDATER_EXTRA_CA_PEM "")
  if(NOT RUVIA_UPDATER_EXTRA_CA_FILE STREQUAL "")
    file(READ "${RUVIA_UPDATER_EXTRA_CA_FILE}" RUVIA_CFG_UPDATER_EXTRA_CA_PEM)
    if(NOT RUVIA_CFG_UPDATER_EXTRA_CA_PEM MATCHES "-----BEGIN CERTIFICATE-----")
      message(FATAL_ERROR "RUVIA_UPDATER_EXTRA_CA_FILE holds no PEM certificate: '${RUVIA_UPDATER_EXTRA_CA_FILE}'")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${RUVIA_UPDATER_EXTRA_CA_FILE}")
  endif()
  _ruvia_check_interval("${RUVIA_UPDATE_CHECK_INTERVAL}")
  if(RUVIA_SELF_UPDATE)
    set(RUVIA_CFG_SELF_UPDATE true)
  else()
    set(RUVIA_CFG_SELF_UPDATE false)
  endif()
  set(dir "${CMAKE_BINARY_DIR}/generated/${target}")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/BuildConfig.h.in" "${dir}/ruvia/BuildConfig.h" @ONLY)
  add_library(${target} INTERFACE)
  target_include_directories(${target} INTERFACE "${dir}")
  # The packaging names the desktop entry and the AppStream component after it.
  set_property(TARGET ${target} PROPERTY RUVIA_APP_IDENTIFIER "${ARG_APP_IDENTIFIER}")
endfunction()
