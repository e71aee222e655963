# Renders a manual page the ways its readers will: groff with every warning
# on, and man. Neither may say a word on standard error, and the page must
# show its sections and the version it was built for.
#
#   cmake -DPAGE=... [-DVERSION=...] -P check_manpage.cmake
#
# Without VERSION the page is the unconfigured source and must name no
# version rather than show the placeholder.
cmake_minimum_required(VERSION 3.20)

find_program(GROFF groff)
find_program(MAN man)
if(NOT GROFF OR NOT MAN)
  message("SKIPPED: groff and man are needed (Debian: groff-base, man-db)")
  return()
endif()

execute_process(COMMAND ${GROFF} -man -ww -z ${PAGE}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "groff -man -ww -z ${PAGE}: exit ${rc}\n${err}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80 LC_ALL=C.UTF-8
                        ${MAN} --warnings=w -E UTF-8 -l ${PAGE}
                RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "man -l ${PAGE}: exit ${rc}\n${err}")
endif()

foreach(heading NAME SYNOPSIS DESCRIPTION OPTIONS OUTPUT DIAGNOSTICS "EXIT STATUS" NOTES
                EXAMPLES)
  if(NOT text MATCHES "\n${heading}\n")
    message(FATAL_ERROR "the page has no section ${heading}:\n${text}")
  endif()
endforeach()

# The footer: "d88unpack VERSION", or just "d88unpack" in the source tree.
string(REGEX MATCH "\nd88unpack[^\n]*\n*$" footer "${text}")
if(VERSION)
  set(want "^\nd88unpack ${VERSION} ")
else()
  set(want "^\nd88unpack  ")
endif()
string(REPLACE "." "\\." want "${want}")
if(NOT footer MATCHES "${want}" OR footer MATCHES "@")
  message(FATAL_ERROR "footer of ${PAGE} is\n${footer}\nexpected it to start with "
                      "\"d88unpack ${VERSION}\"")
endif()

# Every option and exit status the tool has is explained.
foreach(item "\n       -d     " "\n       --list " "\n       --output" "\n       --utf8" "\n       --image "
             "\n       --name " "\n       --help " "\n       --version"
             "\n       0      " "\n       1      " "\n       2      " "\n       3      ")
  string(FIND "${text}" "${item}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the page does not explain \"${item}\"")
  endif()
endforeach()

# whatis and apropos read the NAME line through lexgrog.
find_program(LEXGROG lexgrog)
if(LEXGROG)
  execute_process(COMMAND ${LEXGROG} ${PAGE} RESULT_VARIABLE rc OUTPUT_VARIABLE out)
  if(NOT rc EQUAL 0 OR NOT out MATCHES ": \"d88unpack - [a-z]")
    message(FATAL_ERROR "lexgrog cannot read the NAME line: ${out}")
  endif()
endif()
