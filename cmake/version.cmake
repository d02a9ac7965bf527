# Writes the version and the commit, as scripts/version.sh reads them now,
# into OUTPUT_DIR: version.h (for the resources, the tests and the texts) and
# version.cpp (a line that strings and readelf find in each program). Run at
# every build; a file is rewritten only when its text changes, so that a
# build with nothing new rebuilds nothing.
#   cmake -DSOURCE_DIR=... -DOUTPUT_DIR=... -P cmake/version.cmake
execute_process(COMMAND bash ${SOURCE_DIR}/scripts/version.sh
  OUTPUT_VARIABLE version_line OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE " " ";" version_line "${version_line}")
list(GET version_line 0 HELLO_VERSION)
list(GET version_line 1 HELLO_COMMIT)
string(SUBSTRING ${HELLO_COMMIT} 0 12 HELLO_COMMIT_SHORT)
include(${CMAKE_CURRENT_LIST_DIR}/file_version.cmake)
hello_file_version(${HELLO_VERSION} HELLO_FILE_VERSION)
# The version resource's flags: VS_FF_PRERELEASE for anything but a
# release, VS_FF_PRIVATEBUILD for a tree with uncommitted changes.
set(HELLO_FILE_FLAGS 0)
set(HELLO_PRIVATE_BUILD 0)
if(HELLO_VERSION MATCHES "^[0-9.]+-")
  set(HELLO_FILE_FLAGS "${HELLO_FILE_FLAGS}|VS_FF_PRERELEASE")
endif()
if(HELLO_VERSION MATCHES "\\+dirty$")
  set(HELLO_FILE_FLAGS "${HELLO_FILE_FLAGS}|VS_FF_PRIVATEBUILD")
  set(HELLO_PRIVATE_BUILD 1)
endif()
file(MAKE_DIRECTORY ${OUTPUT_DIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${OUTPUT_DIR}/version.h @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.cpp.in ${OUTPUT_DIR}/version.cpp @ONLY)
