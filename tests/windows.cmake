# The Windows executable: cross-built from this same source tree, then run
# under Wine by the same end-to-end tests.
include(ExternalProject)

find_program(WINE64 wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH REQUIRED)
find_program(WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine /usr/bin REQUIRED)
set(toolchain ${HELLO_WINDOWS_TOOLCHAIN})
set(windows_build ${CMAKE_BINARY_DIR}/windows)
set(hello_exe ${windows_build}/src/hello.exe)

# GCC's pass builds every Windows test; a second compiler's pass builds the
# program and the conformance test that checks it, and leaves the tests of
# the runtime and of the test itself to the first.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(windows_targets all)
else()
  set(windows_targets hello conformance_test)
endif()
list(TRANSFORM windows_targets PREPEND "--target;")

ExternalProject_Add(hello_windows
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${windows_build}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${toolchain} -DCMAKE_BUILD_TYPE=Release
             -DHELLO_BUILD_TESTS=ON
  BUILD_ALWAYS ON
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> ${windows_targets}
  INSTALL_COMMAND ""
  # Configured on its own, the cross build's compile commands are there for
  # the lint before anything is built.
  STEP_TARGETS configure
  BUILD_BYPRODUCTS ${hello_exe} ${windows_build}/tests/runtime_test.exe
                   ${windows_build}/tests/conformance_test.exe
                   ${windows_build}/tests/mutant_printf.exe
                   ${windows_build}/tests/mutant_no_wait.exe
                   ${windows_build}/tests/resources_test.exe)
add_dependencies(e2e_test hello_windows)

# One Wine server for the whole run, in a prefix of the build's own; the
# tests run the program through a script that points Wine at it.
set(wine_prefix ${CMAKE_BINARY_DIR}/wine-prefix)
set(wine ${CMAKE_CURRENT_BINARY_DIR}/wine.sh)
configure_file(windows/wine.sh.in ${wine} @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(wine_server ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_server.sh)
foreach(action start stop)
  add_test(NAME windows.wine_server_${action}
    COMMAND ${wine_server} ${action} ${WINESERVER} ${wine} ${wine_prefix})
  set_tests_properties(windows.wine_server_${action} PROPERTIES
    ENVIRONMENT "WINEPREFIX=${wine_prefix}")
endforeach()
set_tests_properties(windows.wine_server_start PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(windows.wine_server_stop PROPERTIES FIXTURES_CLEANUP wine)

gtest_discover_tests(e2e_test TEST_PREFIX "windows." TEST_FILTER "Program.*:Console.*"
  EXTRA_ARGS "--program=${hello_exe}" "--emulator=${wine}"
  PROPERTIES FIXTURES_REQUIRED wine)

# The runtime's unit tests, cross-built, on a pseudo-terminal so that the
# console tests have a console.
find_program(SCRIPT script REQUIRED)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_test(NAME windows.unit
    COMMAND ${SCRIPT} --quiet --return --command
            "'${wine}' '${windows_build}/tests/runtime_test.exe' --gtest_color=no" /dev/null)
  set_tests_properties(windows.unit PROPERTIES FIXTURES_REQUIRED wine)
endif()

# Windows programs take Windows paths; Wine maps Z: to the root.
function(windows_path out path)
  string(REPLACE "/" "\\" converted "${path}")
  set(${out} "Z:${converted}" PARENT_SCOPE)
endfunction()

# The conformance test starts hello.exe itself, with the handles Windows
# makes; on a pseudo-terminal, so that it has a console to test too.
set(conformance ${windows_build}/tests/conformance_test.exe)
windows_path(hello_exe_path ${hello_exe})
add_test(NAME windows.conformance
  COMMAND ${SCRIPT} --quiet --return --command
          "'${wine}' '${conformance}' --gtest_color=no '${hello_exe_path}'" /dev/null)
set_tests_properties(windows.conformance PROPERTIES FIXTURES_REQUIRED wine)

add_test(NAME windows.imports_only_system_libraries
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/check_imports.sh ${hello_exe}
          kernel32.dll msvcrt.dll)

# ...and catches the faults it is there to catch; with GCC's builds, the
# rest of the checks on the Windows executable.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_test(NAME windows.reproducible_build
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/reproducible_build.sh ${PROJECT_SOURCE_DIR}
            src/hello.exe -DCMAKE_TOOLCHAIN_FILE=${toolchain})
  set_tests_properties(windows.reproducible_build PROPERTIES COST 500)
  return()
endif()
set(caught_by_conformance
  "printf\;ADiskFileReceivesExactlyTheGreeting\;APipeWithoutReaderIsReportedAndEndsWith101\;AWriteThatTakesNothingIsReportedAndEndsWith101"
  "no_wait\;AWriteThatMustWaitForItsReaderIsWaitedFor")
foreach(mutant_and_cases ${caught_by_conformance})
  list(POP_FRONT mutant_and_cases mutant)
  windows_path(mutant_path ${windows_build}/tests/mutant_${mutant}.exe)
  add_test(NAME windows.conformance_catches_${mutant}
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/expect_caught.sh ${wine} ${conformance}
            ${mutant_path} ${mutant_and_cases})
  set_tests_properties(windows.conformance_catches_${mutant} PROPERTIES FIXTURES_REQUIRED wine)
endforeach()

add_test(NAME windows.resources
  COMMAND ${wine} ${windows_build}/tests/resources_test.exe --gtest_color=no ${hello_exe_path})
set_tests_properties(windows.resources PROPERTIES FIXTURES_REQUIRED wine)

add_test(NAME windows.conformance_imports_only_system_libraries
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/check_imports.sh ${conformance}
          kernel32.dll msvcrt.dll shell32.dll)
