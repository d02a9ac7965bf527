# The documents installed beside each program, made by the build
# (scripts/documents.sh) whenever the program is linked anew, and the rules
# that install the program with them. So `cmake --install` only copies: it
# installs each program with all its documents, or, when they are not made,
# or its notices could not be derived, nothing (cmake/install_check.cmake);
# and it writes nothing into the build folder, which a root's install of a
# user's build would leave owned by root.

# A program a line, for the check: its component, whether a full install
# leaves it out, and its documents' folder.
set(HELLO_DOCUMENTS_LIST ${CMAKE_BINARY_DIR}/documents.list)
file(WRITE ${HELLO_DOCUMENTS_LIST} "")
# The first rule of every install, whatever its component.
install(CODE "
  set(HELLO_DOCUMENTS_LIST \"${HELLO_DOCUMENTS_LIST}\")
  set(HELLO_INSTALL_WITHOUT_NOTICES ${HELLO_INSTALL_WITHOUT_NOTICES})
  include(\"${CMAKE_CURRENT_LIST_DIR}/install_check.cmake\")" ALL_COMPONENTS)

file(GLOB_RECURSE packaging_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/*)
set(documents_sources ${packaging_files} ${PROJECT_SOURCE_DIR}/LICENSE
  ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/tests/conformance/usage.txt
  ${PROJECT_SOURCE_DIR}/scripts/documents.sh ${PROJECT_SOURCE_DIR}/scripts/fill_in.sh
  ${PROJECT_SOURCE_DIR}/scripts/notices.py)

# Installs TARGET and its documents, which the build makes:
#   linux        the program in CMAKE_INSTALL_BINDIR; its licence, changelog,
#                README and notices in CMAKE_INSTALL_DOCDIR (component hello),
#                and, for the Linux archive only, the archive's README at the
#                top (component archive)
#   windows      the program and its texts, for Notepad (component hello)
#   conformance  the conformance test and its texts (component conformance,
#                for its zip only)
function(hello_install_program target kind)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}-documents)
  add_custom_command(OUTPUT ${folder}/.made
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/documents.sh ${kind} ${folder}
            $<TARGET_FILE:${target}> ${HELLO_VERSION_DIR}
    DEPENDS ${target} ${HELLO_VERSION_DIR}/version.h ${documents_sources}
    COMMENT "The documents installed with ${target}" VERBATIM)
  add_custom_target(${target}_documents ALL DEPENDS ${folder}/.made)

  set(component hello)
  set(leave_out "")
  if(kind STREQUAL "linux")
    set(documents ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
                  ${folder}/README.md)
    install(FILES ${folder}/README-archive.md DESTINATION . RENAME README.md
      COMPONENT archive EXCLUDE_FROM_ALL)
  elseif(kind STREQUAL "windows")
    set(documents ${folder}/README.txt ${folder}/LICENSE.txt ${folder}/CHANGELOG.txt)
  else()
    set(documents ${folder}/HOWTO.txt ${folder}/LICENSE.txt)
    set(component conformance)
    set(leave_out EXCLUDE_FROM_ALL)
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT ${component} ${leave_out})
  install(FILES ${documents} DESTINATION ${CMAKE_INSTALL_DOCDIR}
    COMPONENT ${component} ${leave_out})
  # Absent only where the check lets it be: HELLO_INSTALL_WITHOUT_NOTICES.
  install(FILES ${folder}/THIRD-PARTY-NOTICES.txt DESTINATION ${CMAKE_INSTALL_DOCDIR}
    COMPONENT ${component} ${leave_out} OPTIONAL)
  if(leave_out)
    set(leave_out 1)
  else()
    set(leave_out 0)
  endif()
  file(APPEND ${HELLO_DOCUMENTS_LIST} "${component}\t${leave_out}\t${folder}\n")
endfunction()

# The last rule of every install: cmake --install would write its list of
# what it installed (install_manifest.txt) into the build folder, which a
# root's install would leave owned by root, and the user's own next install
# unable to write. That list is all it would write there: the install ends
# before it.
function(hello_documents_checked_at_install)
  install(CODE "return()" ALL_COMPONENTS)
endfunction()
