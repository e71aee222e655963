# Installs the build twice, into a DESTDIR under the configured prefix and
# into a prefix of its own, checks that exactly the expected files land
# where they belong, and that each installed tool unpacks the sample just
# as the tool in the build tree does.
#
#   cmake -DBUILD_DIR=... -DPREFIX=... -DREFERENCE=... -DSAMPLE=... -DWORK=...
#         -P check_install.cmake
cmake_minimum_required(VERSION 3.20)

foreach(name BUILD_DIR PREFIX REFERENCE SAMPLE WORK)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "${name} is not set")
  endif()
endforeach()

# What an install puts below its prefix. The manual page and the change log
# are compressed whenever the build found gzip.
set(expected
    bin/d88unpack
    share/doc/d88unpack/changelog
    share/doc/d88unpack/copyright
    share/man/man1/d88unpack.1)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# Every file below root, relative to it, with a ".gz" suffix dropped.
function(installed_files root result)
  file(GLOB_RECURSE found RELATIVE ${root} ${root}/*)
  set(names "")
  foreach(f IN LISTS found)
    string(REGEX REPLACE "\\.gz$" "" f "${f}")
    list(APPEND names "${f}")
  endforeach()
  list(SORT names)
  set(${result} "${names}" PARENT_SCOPE)
endfunction()

function(expect_files root prefix what)
  set(want "")
  foreach(f IN LISTS expected)
    file(RELATIVE_PATH rel ${root} ${prefix}/${f})
    list(APPEND want "${rel}")
  endforeach()
  list(SORT want)
  installed_files(${root} got)
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "${what}: installed\n  ${got}\nexpected\n  ${want}")
  endif()
endfunction()

function(run_install what)
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what}: cmake --install failed (${rc})\n${out}${err}")
  endif()
endfunction()

# A tree as text: folders with a trailing slash, files with their digest.
function(tree_digest dir result)
  file(GLOB_RECURSE entries RELATIVE ${dir} LIST_DIRECTORIES true ${dir}/*)
  list(SORT entries)
  set(text "")
  foreach(e IN LISTS entries)
    if(IS_DIRECTORY ${dir}/${e})
      string(APPEND text "${e}/\n")
    else()
      file(SHA256 ${dir}/${e} digest)
      file(SIZE ${dir}/${e} size)
      string(APPEND text "${e} ${size} ${digest}\n")
    endif()
  endforeach()
  set(${result} "${text}" PARENT_SCOPE)
endfunction()

function(unpack_sample tool folder out_var tree_var)
  file(MAKE_DIRECTORY ${folder})
  execute_process(COMMAND ${tool} ${SAMPLE} WORKING_DIRECTORY ${folder}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "${tool} on the sample: exit ${rc}\n${err}")
  endif()
  tree_digest(${folder} tree)
  set(${out_var} "${out}" PARENT_SCOPE)
  set(${tree_var} "${tree}" PARENT_SCOPE)
endfunction()

# DESTDIR under the prefix chosen at configure time.
set(ENV{DESTDIR} ${WORK}/destdir)
run_install("DESTDIR install")
unset(ENV{DESTDIR})
expect_files(${WORK}/destdir ${WORK}/destdir/${PREFIX} "DESTDIR install")

# A prefix given to the install itself.
run_install("prefix install" --prefix ${WORK}/prefix)
expect_files(${WORK}/prefix ${WORK}/prefix "prefix install")

unpack_sample(${REFERENCE} ${WORK}/run-build want_out want_tree)
# The sample has two disks of three files each; comparing against an empty
# run would prove nothing.
string(REGEX MATCHALL "\n\\[[^\n]*\\] -> 00[01]\n" headers "${want_out}")
string(REGEX MATCHALL "/[^\n]* [0-9]+ [0-9a-f]+\n" files "${want_tree}")
list(LENGTH headers header_count)
list(LENGTH files file_count)
if(NOT header_count EQUAL 2 OR NOT file_count EQUAL 6)
  message(FATAL_ERROR "the build's tool unpacked ${header_count} disks and ${file_count} files "
                      "from the sample, expected 2 and 6:\n${want_out}${want_tree}")
endif()

foreach(tool ${WORK}/destdir/${PREFIX}/bin/d88unpack ${WORK}/prefix/bin/d88unpack)
  string(MD5 tag "${tool}")
  unpack_sample(${tool} ${WORK}/run-${tag} got_out got_tree)
  if(NOT got_out STREQUAL want_out)
    message(FATAL_ERROR "${tool} listed\n${got_out}\nexpected\n${want_out}")
  endif()
  if(NOT got_tree STREQUAL want_tree)
    message(FATAL_ERROR "${tool} unpacked\n${got_tree}\nexpected\n${want_tree}")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
