# Run first by `cmake --install`, for every component: a program is
# installed with all its documents, which the build made, or not at all.
# Set by the rule that includes it (cmake/documents.cmake):
#   HELLO_DOCUMENTS_LIST, HELLO_INSTALL_WITHOUT_NOTICES
file(STRINGS ${HELLO_DOCUMENTS_LIST} programs)
foreach(program IN LISTS programs)
  string(REPLACE "\t" ";" program "${program}")
  list(GET program 0 component)
  list(GET program 1 left_out)
  list(GET program 2 folder)
  if(CMAKE_INSTALL_COMPONENT)
    if(NOT CMAKE_INSTALL_COMPONENT STREQUAL component)
      continue()
    endif()
  elseif(left_out)
    continue()
  endif()
  # The stamp names the program it was made for: one linked since has
  # documents still to be made.
  if(EXISTS ${folder}/.made)
    file(READ ${folder}/.made built)
  endif()
  if(NOT EXISTS ${folder}/.made OR NOT EXISTS "${built}" OR "${built}" IS_NEWER_THAN ${folder}/.made)
    message(FATAL_ERROR "The documents of what component ${component} installs are not made: "
      "build first (cmake --build), then install. Nothing was installed.")
  endif()
  if(EXISTS ${folder}/notices-missing.txt AND NOT HELLO_INSTALL_WITHOUT_NOTICES)
    file(STRINGS ${folder}/notices-missing.txt why)
    message(FATAL_ERROR "${built} has no THIRD-PARTY-NOTICES.txt, and is not installed without "
      "the notices of what it links in: ${why} Nothing was installed. To install it anyway, the "
      "notices yours to give, configure with -DHELLO_INSTALL_WITHOUT_NOTICES=ON.")
  endif()
endforeach()
