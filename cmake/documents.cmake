# The documents installed beside each program, and the rules that install
# them with it. The build makes them: the texts at every build, with the
# version they name (cmake/texts.cmake), and the notices of what a program
# links in whenever it is linked anew (scripts/notices.py document). So
# `cmake --install` only copies: first a check that the notices were made
# for the program as it is now (cmake/install_check.cmake), then the
# documents, then the program, so that a failure part-way leaves no program
# without its documents; and it writes nothing into the build folder, which
# a root's install of a user's build would leave owned by root.

set(notices_sources ${PROJECT_SOURCE_DIR}/scripts/notices.py
  ${PROJECT_SOURCE_DIR}/scripts/packages.py)
file(GLOB_RECURSE packaging_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/*)
add_custom_target(texts ALL
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT_DIR=${HELLO_VERSION_DIR}
          -P ${CMAKE_CURRENT_LIST_DIR}/texts.cmake
  COMMENT "The texts installed beside the programs" VERBATIM)
add_dependencies(texts version_files)

# Installs TARGET and its documents:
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
    COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/scripts/notices.py document ${kind}
            ${folder} $<TARGET_FILE:${target}> ${HELLO_VERSION_DIR}/version.h
    DEPENDS ${target} ${HELLO_VERSION_DIR}/version.h ${notices_sources} ${packaging_files}
    COMMENT "The notices of what ${target} links in" VERBATIM)
  # A program's documents: its notices and the texts.
  add_custom_target(${target}_documents ALL DEPENDS ${folder}/.made)
  add_dependencies(${target}_documents texts)

  set(texts ${HELLO_VERSION_DIR})
  set(component COMPONENT hello)
  if(kind STREQUAL "linux")
    set(documents ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
                  ${texts}/README.md)
    install(FILES ${texts}/README-archive.md DESTINATION . RENAME README.md
      COMPONENT archive EXCLUDE_FROM_ALL)
  elseif(kind STREQUAL "windows")
    set(documents ${texts}/README.txt ${texts}/LICENSE.txt ${texts}/CHANGELOG.txt)
  else()
    set(documents ${texts}/HOWTO.txt ${texts}/LICENSE.txt)
    set(component COMPONENT conformance EXCLUDE_FROM_ALL)
  endif()
  install(CODE "set(program \"$<TARGET_FILE:${target}>\")
    set(folder \"${folder}\")
    set(HELLO_INSTALL_WITHOUT_NOTICES ${HELLO_INSTALL_WITHOUT_NOTICES})
    include(\"${CMAKE_CURRENT_FUNCTION_LIST_DIR}/install_check.cmake\")" ${component})
  # Absent only where the check lets it be: HELLO_INSTALL_WITHOUT_NOTICES.
  install(FILES ${folder}/THIRD-PARTY-NOTICES.txt DESTINATION ${CMAKE_INSTALL_DOCDIR}
    ${component} OPTIONAL)
  install(FILES ${documents} DESTINATION ${CMAKE_INSTALL_DOCDIR} ${component})
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} ${component})
endfunction()

# The last rule of every install: cmake --install would write its list of
# what it installed (install_manifest.txt) into the build folder, which a
# root's install would leave owned by root, and the user's own next install
# unable to write. That list is all it would write there: the install ends
# before it.
function(hello_install_ends_before_its_manifest)
  install(CODE "return()" ALL_COMPONENTS)
endfunction()
