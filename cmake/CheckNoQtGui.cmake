# cmake -DREADELF=<readelf> -DPROGRAMS=<program>|<program>... -P CheckNoQtGui.cmake
# Fails when one of the programs needs Qt Gui, Qt Widgets or Qt WebEngine at run time (a NEEDED
# entry of its dynamic section), naming each program and library.
string(REPLACE "|" ";" programs "${PROGRAMS}")
set(failures "")
foreach(program IN LISTS programs)
  execute_process(COMMAND "${READELF}" -d "${program}" OUTPUT_VARIABLE dynamic
                  RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    string(APPEND failures "  ${program}: readelf failed: ${error}\n")
    continue()
  endif()
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[libQt6(Gui|Widgets|WebEngine[A-Za-z]*)\\.so[^]]*\\]"
         needed "${dynamic}")
  foreach(entry IN LISTS needed)
    string(REGEX REPLACE ".*\\[([^]]+)\\].*" "\\1" library "${entry}")
    get_filename_component(name "${program}" NAME)
    string(APPEND failures "  ${name} needs ${library}\n")
  endforeach()
endforeach()
list(LENGTH programs count)
if(failures)
  message(FATAL_ERROR "unit test programs that link Qt Gui, Widgets or WebEngine:\n${failures}")
endif()
message(STATUS "${count} unit test programs need neither Qt Gui, nor Widgets, nor WebEngine")
