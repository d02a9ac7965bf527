# Run by `cmake --install` before it installs a program and its documents
# (cmake/documents.cmake sets folder, the program's documents folder, and
# HELLO_INSTALL_WITHOUT_NOTICES): a program is installed with the notices
# made for it as it is now, or not at all.
if(EXISTS ${folder}/.made)
  # The stamp names the program it was made for: one linked since has
  # notices still to be made. (IS_NEWER_THAN holds for times alike too: a
  # program and its stamp of the same second are of one build.)
  file(READ ${folder}/.made built)
endif()
if(NOT EXISTS ${folder}/.made OR NOT EXISTS "${built}" OR NOT ${folder}/.made IS_NEWER_THAN "${built}")
  message(FATAL_ERROR "${folder} holds no notices made for the program as it is now: build "
    "first (cmake --build), then install. Nothing was installed.")
endif()
if(EXISTS ${folder}/notices-missing.txt AND NOT HELLO_INSTALL_WITHOUT_NOTICES)
  file(STRINGS ${folder}/notices-missing.txt why)
  message(FATAL_ERROR "${built} has no THIRD-PARTY-NOTICES.txt, and is not installed without "
    "the notices of what it links in: ${why} Nothing was installed. To install it anyway, the "
    "notices yours to give, configure with -DHELLO_INSTALL_WITHOUT_NOTICES=ON.")
endif()
