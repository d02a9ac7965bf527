# Writes the texts installed beside the programs, which name the version and
# the commit of version.h in OUTPUT_DIR, there: packaging/'s templates, the
# licence and the changelog; for Windows, with CR LF line ends for Notepad.
# Run at every build; a file is rewritten only when its text changes.
#   cmake -DSOURCE_DIR=... -DOUTPUT_DIR=... -P cmake/texts.cmake
file(STRINGS ${OUTPUT_DIR}/version.h defined REGEX "^#define HELLO_(VERSION|COMMIT) ")
foreach(line IN LISTS defined)
  string(REGEX MATCH "^#define HELLO_([A-Z]+) \"(.*)\"$" _ "${line}")
  set(${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()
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
