# Writes the version and the commit, as scripts/version.sh reads them now,
# into OUTPUT_DIR: version.h (for the resources and the tests), version.cpp
# (a line that strings and readelf find in each program), and the texts
# installed beside the programs, which name them (packaging/'s templates, the
# licence and the changelog; for Windows, with CR LF line ends for Notepad).
# Run at every build; a file is rewritten only when its text changes, so that
# a build with nothing new rebuilds nothing.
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

set(VERSION ${HELLO_VERSION})
set(COMMIT ${HELLO_COMMIT})
# HOWTO.txt quotes the usage that the conformance test prints, indented.
# (A regular expression's ^ would match wherever a search starts again.)
file(READ ${SOURCE_DIR}/tests/conformance/usage.txt USAGE)
string(REGEX REPLACE "\n([^\n])" "\n    \\1" USAGE "\n${USAGE}")
string(SUBSTRING "${USAGE}" 1 -1 USAGE)
# The changelog as plain text: no Markdown links, code marks or heading
# marks; headings underlined, their brackets dropped, and sub-headings ended
# with a colon.
file(READ ${SOURCE_DIR}/CHANGELOG.md CHANGELOG)
string(REPLACE "`" "" CHANGELOG "\n${CHANGELOG}")
string(REGEX REPLACE "\\[([^]\n]*)\\]\\(([^)\n]*)\\)" "\\1 (\\2)" CHANGELOG "${CHANGELOG}")
string(REGEX MATCHALL "\n#+ [^\n]*" headings "${CHANGELOG}")
foreach(heading IN LISTS headings)
  string(REGEX MATCH "^\n(#+) \\[?([^]]*)\\]?(.*)$" _ "${heading}")
  set(title "${CMAKE_MATCH_2}${CMAKE_MATCH_3}")
  string(LENGTH "${title}" length)
  if(CMAKE_MATCH_1 STREQUAL "#")
    string(REPEAT "=" ${length} underline)
    set(title "${title}\n${underline}")
  elseif(CMAKE_MATCH_1 STREQUAL "##")
    string(REPEAT "-" ${length} underline)
    set(title "${title}\n${underline}")
  else()
    set(title "${title}:")
  endif()
  string(REPLACE "${heading}\n" "\n${title}\n" CHANGELOG "${CHANGELOG}")
endforeach()
string(SUBSTRING "${CHANGELOG}" 1 -1 CHANGELOG)

configure_file(${SOURCE_DIR}/packaging/README-installed.md ${OUTPUT_DIR}/README.md @ONLY)
configure_file(${SOURCE_DIR}/packaging/README-linux.md ${OUTPUT_DIR}/README-archive.md @ONLY)
file(READ ${SOURCE_DIR}/packaging/README-windows.txt README)
string(CONFIGURE "${README}" README @ONLY)
file(READ ${SOURCE_DIR}/packaging/HOWTO-conformance.txt HOWTO)
string(CONFIGURE "${HOWTO}" HOWTO @ONLY)
file(READ ${SOURCE_DIR}/LICENSE LICENSE)
# Each written as it is: a value is not read for @ marks again.
foreach(text README HOWTO LICENSE CHANGELOG)
  string(REPLACE "\n" "\r\n" ${text} "${${text}}")
  file(CONFIGURE OUTPUT ${OUTPUT_DIR}/${text}.txt CONTENT "@${text}@" @ONLY)
endforeach()
