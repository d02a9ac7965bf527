# hello_file_version(VERSION OUT): the four numbers of the version resource's
# FILEVERSION and PRODUCTVERSION, comma-separated, which Explorer, installers
# and inventory tools compare. A release X.Y.Z is X.Y.Z.0; its pre-release
# X.Y.(Z+1)-dev.N.gCOMMIT is X.Y.Z.N, after the release it follows and
# before the next, whatever that is numbered. A build that cannot count its
# commits since the release (a shallow clone, an unknown version) claims no
# more than the release's own numbers; "+dirty" changes none.
function(hello_file_version version out)
  if(NOT version MATCHES
     "^([0-9]+)\\.([0-9]+)\\.([0-9]+)(-(dev\\.([0-9]+)\\.g[0-9a-f]+|shallow\\.g[0-9a-f]+|unknown))?(\\+dirty)?$")
    message(FATAL_ERROR "version: \"${version}\" is not a version this build knows")
  endif()
  set(numbers ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} 0)
  # Each of the four is 16 bits wide: a larger one would be cut, and sort
  # wrongly.
  foreach(number IN ITEMS ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_6})
    if(number GREATER 65535)
      message(FATAL_ERROR "version: \"${version}\" has a number over 65535, which a Windows "
                          "version resource cannot hold")
    endif()
  endforeach()
  if(CMAKE_MATCH_4)
    math(EXPR released_patch "${CMAKE_MATCH_3} - 1")
    set(commits_since "${CMAKE_MATCH_6}")
    if(commits_since STREQUAL "")
      set(commits_since 0)
    endif()
    set(numbers ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${released_patch} ${commits_since})
  endif()
  list(JOIN numbers "," numbers)
  set(${out} ${numbers} PARENT_SCOPE)
endfunction()

