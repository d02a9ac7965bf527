# Builds of hello.exe that are wrong on purpose, each in one way a Windows
# program often is, so that the conformance test is shown to catch each.

# Plain printf: CR LF in a file, and every write error ignored.
add_executable(mutant_printf ${PROJECT_SOURCE_DIR}/bench/baselines/printf_hello.c)
set_source_files_properties(${PROJECT_SOURCE_DIR}/bench/baselines/printf_hello.c
  PROPERTIES LANGUAGE CXX)
target_link_options(mutant_printf PRIVATE -static)

# Our own program, but its Windows layer takes a pending write for done. The
# edited copy's symbols stand in for the layer's, which the linker then never
# pulls from the runtime library.
set(layer_path ${PROJECT_SOURCE_DIR}/runtime/sys/windows.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${layer_path})
file(READ ${layer_path} layer)
set(wait_for_pending_write "WaitForSingleObject(event, INFINITE) != WAIT_OBJECT_0")
string(FIND "${layer}" "${wait_for_pending_write}" found)
if(found EQUAL -1)
  message(FATAL_ERROR "'${wait_for_pending_write}' is no longer in windows.cpp; "
                      "update tests/conformance/mutants.cmake")
endif()
string(REPLACE "${wait_for_pending_write}" "false" layer "${layer}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/mutant_no_wait.cpp "${layer}")
add_executable(mutant_no_wait ${PROJECT_SOURCE_DIR}/src/main.cpp
                              ${CMAKE_CURRENT_BINARY_DIR}/mutant_no_wait.cpp)
target_link_libraries(mutant_no_wait PRIVATE runtime)
# Built as the program is, a source at a time.
set_target_properties(mutant_no_wait PROPERTIES UNITY_BUILD OFF)
target_link_options(mutant_no_wait PRIVATE -static)
