# cmake -DSOURCE_DIR=.. -DBINARY_DIR=.. -DHOST_EMBED=.. -DJOBS=n -P check.cmake
find_program(mingw_cxx x86_64-w64-mingw32-g++-posix)
if(NOT mingw_cxx)
  message(FATAL_ERROR "x86_64-w64-mingw32-g++-posix is missing (scripts/setup installs it)")
endif()
if(NOT EXISTS "${BINARY_DIR}/CMakeCache.txt")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${BINARY_DIR}" -G Ninja
      "--toolchain=${SOURCE_DIR}/cmake/toolchain-mingw64.cmake"
      -DRUVIA_WINDOWS_COMPILE_CHECK=ON -DRUVIA_WARNINGS_AS_ERRORS=ON
      "-DRUVIA_HOST_EMBED=${HOST_EMBED}"
    RESULT_VARIABLE configured)
  if(NOT configured EQUAL 0)
    file(REMOVE "${BINARY_DIR}/CMakeCache.txt")
    message(FATAL_ERROR "The Windows build does not configure")
  endif()
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BINARY_DIR}" -j ${JOBS} -- -k 0
  RESULT_VARIABLE built)
# The build's own list of what it compiled (written again whenever the build reconfigures).
file(READ "${BINARY_DIR}/windows-sources.txt" listing)
message(STATUS "Compiled for Windows:\n${listing}")
if(NOT built EQUAL 0)
  message(FATAL_ERROR "The Windows build does not compile")
endif()
