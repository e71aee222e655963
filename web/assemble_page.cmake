# Writes the page as it is shipped: one folder that works opened straight
# from disk (file://) and from any static web host.
#
#   cmake -DCORE_JS=path/to/d88core.js -DPAGE_SOURCE=path/to/web/page \
#         -DOUT=path/to/folder -P web/assemble_page.cmake
#
# OUT gets index.html, page.css, strings.js, zip.js and page.js as they are,
# d88unpack-web.js (the function d88WorkerMain: the core's script, with the
# WebAssembly inside, followed by worker.js; the page starts its worker from
# a blob: URL of that function's source) and fflate/ (the ZIP library and
# its licence, from web/vendor/fflate). The folder's files together must
# stay under 400 KB; the script fails above.
cmake_minimum_required(VERSION 3.20)

foreach(var CORE_JS PAGE_SOURCE OUT)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "assemble_page.cmake: -D${var}=... is required")
  endif()
endforeach()
get_filename_component(vendor "${PAGE_SOURCE}/../vendor/fflate" ABSOLUTE)
foreach(input "${CORE_JS}" "${PAGE_SOURCE}/index.html" "${PAGE_SOURCE}/page.css" "${PAGE_SOURCE}/page.js"
        "${PAGE_SOURCE}/strings.js" "${PAGE_SOURCE}/zip.js" "${PAGE_SOURCE}/worker.js"
        "${vendor}/fflate.min.js" "${vendor}/LICENSE")
  if(NOT EXISTS "${input}")
    message(FATAL_ERROR "assemble_page.cmake: ${input} is missing")
  endif()
endforeach()

set(limit 409600)  # 400 KB

file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}/fflate")
foreach(name index.html page.css page.js strings.js zip.js)
  configure_file("${PAGE_SOURCE}/${name}" "${OUT}/${name}" COPYONLY)
endforeach()
configure_file("${vendor}/fflate.min.js" "${OUT}/fflate/fflate.min.js" COPYONLY)
configure_file("${vendor}/LICENSE" "${OUT}/fflate/LICENSE" COPYONLY)

# The worker's script: the core and worker.js in one function, never called
# in the page itself (the page only takes its source for the worker).
file(READ "${CORE_JS}" core)
file(READ "${PAGE_SOURCE}/worker.js" worker)
file(WRITE "${OUT}/d88unpack-web.js"
  "// d88unpack's core (WebAssembly inside) and the page's worker, in one function:\n"
  "// the page starts its worker from the source of d88WorkerMain.\n"
  "function d88WorkerMain() {\n" "${core}" "\n" "${worker}" "\n}\n")

file(GLOB_RECURSE shipped LIST_DIRECTORIES false "${OUT}/*")
set(total 0)
set(report "")
foreach(path IN LISTS shipped)
  file(SIZE "${path}" size)
  math(EXPR total "${total} + ${size}")
  file(RELATIVE_PATH relative "${OUT}" "${path}")
  string(APPEND report "  ${relative}: ${size}\n")
endforeach()
if(total GREATER_EQUAL limit)
  file(REMOVE_RECURSE "${OUT}")  # no page over its weight is left to open
  message(FATAL_ERROR "the page comes to ${total} bytes, at or above its limit of ${limit} (400 KB):\n${report}")
endif()
message(STATUS "the page: ${total} bytes of ${limit} (400 KB) in ${OUT}")
