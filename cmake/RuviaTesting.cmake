# ruvia_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [ENVIRONMENT ...])
# A QtTest program registered with ctest under <name>.
function(ruvia_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ruvia_settings Qt6::Test ${ARG_LIBS})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/tests")
  add_test(NAME ${name} COMMAND ${name})
  set(env "QT_QPA_PLATFORM=offscreen" "RUVIA_SOURCE_DIR=${CMAKE_SOURCE_DIR}" "RUVIA_BINARY_DIR=${CMAKE_BINARY_DIR}")
  if(ARG_ENVIRONMENT)
    list(APPEND env ${ARG_ENVIRONMENT})
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  if(ARG_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  endif()
endfunction()

# ruvia_expect_no_qt_gui(<test> ...)
# Marks unit test programs that must run without Qt Gui, Widgets or WebEngine: the check that
# ruvia_add_no_qt_gui_check() registers reads what each of them needs at run time.
function(ruvia_expect_no_qt_gui)
  set_property(GLOBAL APPEND PROPERTY RUVIA_NO_QT_GUI_TESTS ${ARGN})
endfunction()

# Registers unit_tests_link_no_qt_gui over every program marked by ruvia_expect_no_qt_gui();
# called once, after all test folders. ELF builds only (it reads the programs with readelf).
function(ruvia_add_no_qt_gui_check)
  get_property(tests GLOBAL PROPERTY RUVIA_NO_QT_GUI_TESTS)
  find_program(RUVIA_READELF NAMES readelf)
  if(WIN32 OR NOT RUVIA_READELF OR NOT tests)
    return()
  endif()
  set(programs "")
  foreach(test IN LISTS tests)
    list(APPEND programs "$<TARGET_FILE:${test}>")
  endforeach()
  list(JOIN programs "|" programs)
  add_test(NAME unit_tests_link_no_qt_gui
    COMMAND "${CMAKE_COMMAND}" "-DREADELF=${RUVIA_READELF}" "-DPROGRAMS=${programs}"
            -P "${CMAKE_SOURCE_DIR}/cmake/CheckNoQtGui.cmake")
endfunction()
