# Build settings that break their form stop the configuration with a message naming the value.
set(good_key "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQ0JDRjE4MDJCQjE1QTQ4OQpSV1NKcEJXN0FoalB5K2lvSFBEeHFTNFJZS0FlaTUzNG9UV09meTBPeW9rY25PSVloWlFWbGNqdwo=")
# A second key, the next one of a key rotation.
set(next_key "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRjBBMEQyNDMyMjRDNDE0MgpSV1JDUVV3aVE5S2c4SGtFMWRKcGVES295WC9wSXFrRXRFcVhoZ0pJZ1A3NjlDY2NFS0RtK01ZeAo=")
# A key line of the right length whose tag is not Ed25519 ("XX" instead of "Ed").
set(other_tag "dW50cnVzdGVkIGNvbW1lbnQ6IGtleQpXRmlKcEJXN0FoalB5K2lvSFBEeHFTNFJZS0FlaTUzNG9UV09meTBPeW9rY25PSVloWlFWbGNqdwo=")
set(cases
  "https|https://app.ruvia.example|ok"
  "https|http://app.ruvia.example|must be an https address"
  "https|https://app.ruvia.example/|no path and no trailing slash"
  "https|https://app.ruvia.example/portal|no path and no trailing slash"
  "https|https://App.Ruvia.example|lower-case host"
  "latest|https://updates.ruvia.example/latest.json|ok"
  "latest|https://updates.ruvia.example/releases.json|the path /latest.json"
  "latest|http://updates.ruvia.example/latest.json|must be an https address"
  "pubkey|${good_key}|ok"
  "pubkey|bm90IGEga2V5|does not decode to a minisign public-key file"
  "pubkey|%%%|does not decode to a minisign public-key file"
  "pubkey|${other_tag}|not an Ed25519 minisign key"
  "keys|${good_key}|ok"
  "keys|${good_key},${next_key}|ok"
  "keys|${good_key},${good_key}|same key id"
  "keys|${good_key},${next_key},${next_key}|one key, or the current and the next key"
  "keys|${good_key},|one key, or the current and the next key"
  "keys|${good_key},bm90IGEga2V5|does not decode to a minisign public-key file"
  "interval|21600|ok"
  "interval|60|ok"
  "interval|59|whole number of seconds"
  "interval|6h|whole number of seconds"
  "interval|0600|whole number of seconds"
  "interval|31536001|whole number of seconds"
  "age|0|ok"
  "age|30|ok"
  "age|-1|a number of days up to 99999"
  "age|30d|a number of days up to 99999"
  "age|030|a number of days up to 99999"
  "age|100000|a number of days up to 99999")
set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 what)
  list(GET parts 1 value)
  list(GET parts 2 expect)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DWHAT=${what} "-DVALUE=${value}"
                  -P "${CMAKE_CURRENT_LIST_DIR}/check-one.cmake"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expect STREQUAL "ok")
    if(NOT rc EQUAL 0)
      message(SEND_ERROR "${what} '${value}' was refused: ${err}")
      math(EXPR failures "${failures} + 1")
    endif()
  elseif(rc EQUAL 0 OR NOT err MATCHES "${expect}")
    message(SEND_ERROR "${what} '${value}': expected a failure mentioning '${expect}', got rc=${rc}: ${err}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
list(LENGTH cases total)
math(EXPR passed "${total} - ${failures}")
message(STATUS "${passed} passed, ${failures} failed")
