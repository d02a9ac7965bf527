# Run by `cmake --install` before it installs a program and its documents
# (cmake/documents.cmake sets program, folder, the program's documents folder,
# and HELLO_INSTALL_WITHOUT_NOTICES): a program is installed with the notices
# made for it as it is now, or not at all. Where the build could not make
# them, it says why in notices-missing.txt, which lasts until it can.
if(EXISTS ${folder}/notices-missing.txt)
  file(STRINGS ${folder}/notices-missing.txt why)
  if(NOT HELLO_INSTALL_WITHOUT_NOTICES)
    message(FATAL_ERROR "${program} has no THIRD-PARTY-NOTICES.txt, and is not installed "
      "without the notices of what it links in: ${why}. Nothing was installed. To install it "
      "anyway, giving the notices yourself, configure with -DHELLO_INSTALL_WITHOUT_NOTICES=ON.")
  endif()
  message(STATUS "Installing ${program} without THIRD-PARTY-NOTICES.txt "
    "(HELLO_INSTALL_WITHOUT_NOTICES): ${why}")
# A program linked since its stamp has notices still to be made.
# (IS_NEWER_THAN holds for times alike too: a program and its stamp of the
# same second are of one build.)
elseif(NOT EXISTS ${folder}/.made OR NOT ${folder}/.made IS_NEWER_THAN "${program}")
  message(FATAL_ERROR "${folder} holds no notices made for the program as it is now: build "
    "first (cmake --build), then install. Nothing was installed.")
endif()
