# Run by `cmake --install`: puts beside the installed program a README for
# its users (packaging/README-installed.md), and the notices of what the
# program links in, derived from its link map as the release derives them
# (scripts/notices.py). A program must not be installed without its
# notices: a derivation that fails stops the install.
# Set by the install rule that includes it:
#   HELLO_SOURCE_DIR, HELLO_VERSION_DIR, HELLO_PROGRAM (the built program,
#   its link map beside it), HELLO_PROGRAM_NAME (as installed),
#   HELLO_DOC_DIR (the documents' folder, under the prefix), HELLO_SCRATCH_DIR
#   (a folder of the build's to make them in: an install script's own
#   current binary folder is wherever `cmake --install` was run from)
file(STRINGS ${HELLO_VERSION_DIR}/version.h defines REGEX "^#define HELLO_(VERSION|COMMIT) ")
string(REGEX REPLACE ".*HELLO_VERSION \"([^\"]*)\".*" "\\1" version "${defines}")
string(REGEX REPLACE ".*HELLO_COMMIT \"([^\"]*)\".*" "\\1" commit "${defines}")
# The program's users' README, as installed: the release's archives have
# READMEs of their own, about the archive and its download.
set(readme_template ${HELLO_SOURCE_DIR}/packaging/README-installed.md)
set(readme README.md)
if(HELLO_PROGRAM_NAME MATCHES "\\.exe$")
  set(platform "Windows x86-64")
else()
  set(platform "Linux x86-64")
endif()
set(scratch ${HELLO_SCRATCH_DIR})
file(MAKE_DIRECTORY ${scratch})

execute_process(COMMAND bash ${HELLO_SOURCE_DIR}/scripts/fill_in.sh ${readme_template}
    ${version} ${commit}
  OUTPUT_FILE ${scratch}/${readme} COMMAND_ERROR_IS_FATAL ANY)

set(notices ${HELLO_SOURCE_DIR}/scripts/notices.py)
execute_process(COMMAND /usr/bin/python3 ${notices} derive ${HELLO_PROGRAM}.map
  OUTPUT_FILE ${scratch}/derived.json COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND /usr/bin/python3 ${notices} write
    --title "hello ${version}, ${platform}" --licence-file LICENSE
    --source "its source is the hello repository at commit ${commit}."
    ${HELLO_PROGRAM_NAME}=${scratch}/derived.json
  OUTPUT_FILE ${scratch}/THIRD-PARTY-NOTICES.txt COMMAND_ERROR_IS_FATAL ANY)

file(INSTALL ${scratch}/${readme} ${scratch}/THIRD-PARTY-NOTICES.txt
  DESTINATION ${CMAKE_INSTALL_PREFIX}/${HELLO_DOC_DIR})
