# The Windows executable: cross-built from this same source tree, then run
# under Wine by the same end-to-end tests.
include(ExternalProject)

find_program(WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine /usr/bin REQUIRED)
set(toolchain ${HELLO_WINDOWS_TOOLCHAIN})
set(windows_build ${CMAKE_BINARY_DIR}/windows)
set(hello_exe ${windows_build}/src/hello.exe)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(first_compiler TRUE)
else()
  set(first_compiler FALSE)
endif()

# GCC's pass builds every Windows test; a second compiler's pass builds the
# program, which GCC's conformance test then checks. Both configure the
# tests, whose compile commands the lint reads.
if(first_compiler)
  set(windows_targets all)
else()
  set(windows_targets hello)
endif()
# Make shares its jobs only with a rule that names $(MAKE): built so, the
# cross build runs on the build's jobs, not on one.
if(CMAKE_GENERATOR MATCHES "Makefiles")
  set(build_windows "$(MAKE)" ${windows_targets})
else()
  list(TRANSFORM windows_targets PREPEND "--target;")
  set(build_windows ${CMAKE_COMMAND} --build <BINARY_DIR> ${windows_targets})
endif()

ExternalProject_Add(hello_windows
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${windows_build}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${toolchain} -DCMAKE_BUILD_TYPE=Release
             -DHELLO_BUILD_TESTS=ON -DHELLO_WARNINGS_AS_ERRORS=${HELLO_WARNINGS_AS_ERRORS}
             -DHELLO_UNITY_TESTS=${HELLO_UNITY_TESTS}
  BUILD_ALWAYS ON
  BUILD_COMMAND ${build_windows}
  INSTALL_COMMAND ""
  # Configured on its own, the cross build's compile commands are there for
  # the lint before anything is built.
  STEP_TARGETS configure
  BUILD_BYPRODUCTS ${hello_exe} ${windows_build}/tests/runtime_test.exe
                   ${windows_build}/tests/conformance_test.exe
                   ${windows_build}/tests/conformance_refused_starts.exe
                   ${windows_build}/tests/mutant_printf.exe
                   ${windows_build}/tests/mutant_no_wait.exe
                   ${windows_build}/tests/cout_hello.exe
                   ${windows_build}/tests/resources_test.exe
                   ${windows_build}/tests/greeting_without_line_feed.exe
                   ${windows_build}/tests/print_outside_barrier.exe)
add_dependencies(e2e_test hello_windows)
# Asked, before it is configured, to say through CMake's File API what built
# its programs: the release tests package them, and the release reads that.
set(file_api_query <BINARY_DIR>/.cmake/api/v1/query)
ExternalProject_Add_Step(hello_windows file_api_query
  COMMAND ${CMAKE_COMMAND} -E make_directory ${file_api_query}
  COMMAND ${CMAKE_COMMAND} -E touch ${file_api_query}/codemodel-v2
          ${file_api_query}/toolchains-v1 ${file_api_query}/cache-v2
  DEPENDERS configure)
# What the Windows tests run, and nothing else: the Windows-only loop
# (the test-windows preset) builds this.
add_custom_target(windows_tests)
add_dependencies(windows_tests e2e_test)

# One Wine prefix for the run, made once and kept: the presets share one in
# the build folder. One Wine server for each pass, started and ended through
# its own control options, which end every Wine process of the prefix.
set(HELLO_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix" CACHE PATH
    "The Wine prefix the Windows tests run in")
set(wine_prefix ${HELLO_WINE_PREFIX})
set(wine ${CMAKE_CURRENT_BINARY_DIR}/wine.sh)
configure_file(windows/wine.sh ${wine} COPYONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/wine.paths
  "${PROJECT_SOURCE_DIR}/scripts/wine.sh\n${wine_prefix}\n")
set(wine_server ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_server.sh)
foreach(action start stop)
  add_test(NAME windows.wine_server_${action}
    COMMAND ${wine_server} ${action} ${WINESERVER} ${wine_prefix})
endforeach()
set_tests_properties(windows.wine_server_start PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(windows.wine_server_stop PROPERTIES FIXTURES_CLEANUP wine)

gtest_discover_tests(e2e_test TEST_PREFIX "windows." NO_PRETTY_VALUES
  TEST_FILTER "Program.*:Console.*" EXTRA_ARGS "--program=${hello_exe}" "--emulator=${wine}"
  PROPERTIES FIXTURES_REQUIRED wine)

# The runtime's unit tests, cross-built. Their standard input is a
# pseudo-terminal, on which Wine gives them a console for the console tests'
# own screen buffers; their output is ctest's, plain, none of it drawn by
# Wine's console. A case skipped here would be one without its console.
set(on_terminal ${CMAKE_CURRENT_SOURCE_DIR}/support/on_terminal.sh)
if(first_compiler)
  add_test(NAME windows.unit
    COMMAND ${on_terminal} --keep-output ${wine} ${windows_build}/tests/runtime_test.exe
            --gtest_color=no)
  set_tests_properties(windows.unit PROPERTIES FIXTURES_REQUIRED wine
    FAIL_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()

# Windows programs take Windows paths; Wine maps Z: to the root.
function(windows_path out path)
  string(REPLACE "/" "\\" converted "${path}")
  set(${out} "Z:${converted}" PARENT_SCOPE)
endfunction()

# The conformance test starts hello.exe itself, with the handles Windows
# makes. Its input is a pseudo-terminal, so that it has a console to test
# too; its output is ctest's, plain, and no console, as a terminal of its own
# would have it wait for Enter at the end (own_console.sh tests that). A case
# skipped here would be one without its console. GCC's build of it checks
# either compiler's program.
set(HELLO_CONFORMANCE_TEST "${windows_build}/tests/conformance_test.exe" CACHE FILEPATH
    "The conformance test that checks this build's hello.exe")
set(conformance ${HELLO_CONFORMANCE_TEST})
windows_path(hello_exe_path ${hello_exe})
add_test(NAME windows.conformance
  COMMAND ${on_terminal} --keep-output ${wine} ${conformance} --gtest_color=no
          ${hello_exe_path})
set_tests_properties(windows.conformance PROPERTIES FIXTURES_REQUIRED wine
  REQUIRED_FILES ${conformance} FAIL_REGULAR_EXPRESSION "[0-9]+ skipped")

add_test(NAME windows.imports_only_system_libraries
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/check_imports.sh ${hello_exe}
          kernel32.dll msvcrt.dll)
add_test(NAME windows.protections
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/protections.sh ${hello_exe})

# ...and catches the faults it is there to catch; with GCC's builds, the
# rest of the checks on the Windows executable.
if(NOT first_compiler)
  # That conformance test is GCC's pass's: without it, the build stops
  # before anything else, and says what to run first.
  add_custom_target(conformance_test_present
    COMMAND sh -c "test -f \"$1\" || { echo \"no $1: this pass checks its hello.exe with the conformance test of the test preset's build; run first: cmake --preset test && cmake --build --preset test\" >&2; exit 1; }"
            sh ${conformance}
    VERBATIM)
  add_dependencies(runtime conformance_test_present)
  add_dependencies(hello_windows conformance_test_present)
  # Built once more in a folder of another depth: the same bytes. (GCC's
  # builds are checked through the release.)
  add_test(NAME windows.reproducible_build
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/reproducible_build.sh ${PROJECT_SOURCE_DIR}
            ${hello_exe} src/hello.exe -DCMAKE_TOOLCHAIN_FILE=${toolchain})
  set_tests_properties(windows.reproducible_build PROPERTIES COST 500)
  return()
endif()
set(caught_by_conformance
  "printf\;ADiskFileReceivesExactlyTheGreeting\;APipeWithoutReaderIsReportedAndEndsWith101\;AWriteThatTakesNothingIsReportedAndEndsWith101"
  "no_wait\;AWriteThatMustWaitForItsReaderIsWaitedFor\;AWriteWaitsForItsOwnEndNotForAnotherIoOnTheSameHandle")
foreach(mutant_and_cases ${caught_by_conformance})
  list(POP_FRONT mutant_and_cases mutant)
  windows_path(mutant_path ${windows_build}/tests/mutant_${mutant}.exe)
  add_test(NAME windows.conformance_catches_${mutant}
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/expect_caught.sh ${wine} ${conformance}
            ${mutant_path} ${mutant_and_cases})
  set_tests_properties(windows.conformance_catches_${mutant} PROPERTIES FIXTURES_REQUIRED wine)
endforeach()

# ...and shows below a failed case what the program wrote to its standard
# error, or that it was lost.
add_test(NAME windows.conformance_shows_standard_error
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/failed_case_output.sh ${wine} ${conformance}
          ${windows_build}/tests)
set_tests_properties(windows.conformance_shows_standard_error PROPERTIES
  FIXTURES_REQUIRED wine)

# The start after a run interrupted before its stop, with this run's server
# and services standing for what that run left: it ends them, so nothing
# else runs meanwhile.
add_test(NAME windows.wine_server_after_an_interrupted_run
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/interrupted_run.sh ${WINESERVER} ${wine_prefix}
          ${hello_exe})
set_tests_properties(windows.wine_server_after_an_interrupted_run PROPERTIES
  FIXTURES_REQUIRED wine RUN_SERIAL ON)

add_test(NAME windows.conformance_own_console
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/own_console.sh ${wine} ${conformance}
          ${hello_exe_path})
set_tests_properties(windows.conformance_own_console PROPERTIES FIXTURES_REQUIRED wine)

# HOWTO.txt's commands as written, where Explorer's "Extract All" puts the
# zips; a relative path named that is not a file, shown whole.
add_test(NAME windows.conformance_howto_commands
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/howto_commands.sh ${wine} ${PROJECT_SOURCE_DIR}
          ${hello_exe} ${conformance})
set_tests_properties(windows.conformance_howto_commands PROPERTIES FIXTURES_REQUIRED wine)

# TMP and TEMP on a full disk: a sound hello.exe is blamed for none of it.
# Skipped (77) where no tmpfs can be mounted.
add_test(NAME windows.conformance_full_temporary_folder
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/full_temporary_folder.sh ${wine}
          ${conformance} ${hello_exe} ${windows_build}/tests/mutant_printf.exe)
set_tests_properties(windows.conformance_full_temporary_folder PROPERTIES
  FIXTURES_REQUIRED wine SKIP_RETURN_CODE 77)

# Starts refused with the system's own internal error, as Wine now and then
# does: tried again, and not run when refused every time; a start refused for
# the program's own sake is its failure.
add_test(NAME windows.conformance_refused_starts
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/refused_starts.sh ${wine}
          ${windows_build}/tests/conformance_refused_starts.exe ${conformance} ${hello_exe})
set_tests_properties(windows.conformance_refused_starts PROPERTIES FIXTURES_REQUIRED wine)

add_test(NAME windows.end_of_program_flush
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/end_flush.sh ${wine}
          ${windows_build}/tests/greeting_without_line_feed.exe)
set_tests_properties(windows.end_of_program_flush PROPERTIES FIXTURES_REQUIRED wine)

add_test(NAME windows.resources
  COMMAND ${wine} ${windows_build}/tests/resources_test.exe --gtest_color=no ${hello_exe_path})
set_tests_properties(windows.resources PROPERTIES FIXTURES_REQUIRED wine)

add_test(NAME windows.conformance_imports_only_system_libraries
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/check_imports.sh ${conformance}
          kernel32.dll msvcrt.dll shell32.dll)
