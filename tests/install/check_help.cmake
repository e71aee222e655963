# --help and the manual page say the same thing: every option that --help
# names is explained in the page, and both give every exit status.
#
#   cmake -DTOOL=... -DPAGE=... -P check_help.cmake
cmake_minimum_required(VERSION 3.20)

execute_process(COMMAND ${TOOL} --help RESULT_VARIABLE rc OUTPUT_VARIABLE help ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "${TOOL} --help: exit ${rc}\n${err}")
endif()
file(READ ${PAGE} page)

string(REGEX MATCHALL "(^|[ ,\n])--?[a-z][a-z-]*" options "${help}")
list(TRANSFORM options REPLACE "^[ ,\n]" "")
list(REMOVE_DUPLICATES options)
list(LENGTH options count)
if(count LESS 5)
  message(FATAL_ERROR "--help names only these options: ${options}")
endif()
foreach(option IN LISTS options)
  # In the page's source every hyphen is written \-.
  string(REPLACE "-" "\\-" written "${option}")
  string(FIND "${page}" ".B ${written}" at)
  string(FIND "${page}" ".BI ${written}" atBI)
  string(FIND "${page}" ".BR ${written}" atBR)
  if(at EQUAL -1 AND atBI EQUAL -1 AND atBR EQUAL -1)
    message(FATAL_ERROR "the manual page does not explain ${option}, which --help names")
  endif()
endforeach()

foreach(status 0 1 2 3)
  if(NOT help MATCHES "\n  ${status}  " OR NOT page MATCHES "\n\\.B ${status}\n")
    message(FATAL_ERROR "--help or the manual page does not give exit status ${status}")
  endif()
endforeach()
