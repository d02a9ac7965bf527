# The version resource's numbers sort as the versions do: versions in the
# order commits make them get numbers in that order, and the builds that
# cannot count their commits claim no more than their release's numbers.
#   cmake -P tests/file_version_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/file_version.cmake)
# Run again by itself with -DONE_VERSION=...: that version's numbers alone,
# or the build's stop.
if(DEFINED ONE_VERSION)
  hello_file_version(${ONE_VERSION} numbers)
  return()
endif()

set(failures 0)
function(expect version numbers)
  hello_file_version(${version} actual)
  if(actual STREQUAL numbers)
    message("ok:     ${version}: ${actual}")
  else()
    message("FAILED: ${version}: ${actual}, not ${numbers}")
    math(EXPR failures "${failures} + 1")
    set(failures ${failures} PARENT_SCOPE)
  endif()
endfunction()

# In the order the commits come: each strictly above the one before.
set(in_order
  1.0.9=1,0,9,0
  1.0.10-dev.1.g0123456789ab=1,0,9,1
  1.0.10-dev.2.g0123456789ab=1,0,9,2
  1.0.10-dev.10.g0123456789ab=1,0,9,10
  1.0.10=1,0,10,0
  1.0.11-dev.1.g0123456789ab=1,0,10,1
  1.1.0=1,1,0,0
  1.1.1-dev.3.g0123456789ab=1,1,0,3
  1.1.1=1,1,1,0
  2.0.0=2,0,0,0)
set(previous "")
foreach(case ${in_order})
  string(REPLACE "=" ";" case ${case})
  list(GET case 0 version)
  list(GET case 1 numbers)
  expect(${version} ${numbers})
  if(previous)
    # Compared as Windows compares them: field by field, as numbers.
    string(REPLACE "," ";" these "${numbers}")
    string(REPLACE "," ";" those "${previous}")
    set(order equal)
    foreach(field RANGE 3)
      list(GET these ${field} this)
      list(GET those ${field} that)
      if(order STREQUAL "equal" AND this GREATER that)
        set(order above)
      elseif(order STREQUAL "equal" AND this LESS that)
        set(order below)
      endif()
    endforeach()
    if(NOT order STREQUAL "above")
      message("FAILED: ${version}: ${numbers} is ${order} ${previous}, the version before")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
  set(previous ${numbers})
endforeach()

# Build metadata changes nothing; what cannot count, the release's numbers.
expect(1.1.1-dev.3.g0123456789ab+dirty 1,1,0,3)
expect(1.1.0+dirty 1,1,0,0)
expect(1.1.1-dev.0.g0123456789ab 1,1,0,0)
expect(1.1.1-shallow.g0123456789ab 1,1,0,0)
expect(1.1.1-unknown 1,1,0,0)

# A number the resource cannot hold (16 bits each) stops the build rather
# than being cut short and sorting wrongly.
foreach(version 1.1.1-dev.65536.g0123456789ab 1.65536.0)
  execute_process(COMMAND ${CMAKE_COMMAND} -DONE_VERSION=${version} -P ${CMAKE_CURRENT_LIST_FILE}
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE error)
  if(status EQUAL 0 OR NOT error MATCHES "over 65535")
    message("FAILED: ${version}: not stopped for a number over 65535")
    math(EXPR failures "${failures} + 1")
  else()
    message("ok:     ${version}: stopped, a number over 65535")
  endif()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} failed")
endif()
