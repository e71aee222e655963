# The floor's outcomes against plain walks: of every search on files of
# random records, and on the worst cases of a few MB, of every search (of
# every fifth track for small and firsts, whose searches each walk 60,000
# records; bench/worst.sh checks them whole, and the large ones on a
# sample of their tracks).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${FLOOR} --random 200 1 ${WORK}/random.d88
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "random files: ${status}\n${out}${err}")
endif()
message(STATUS "${out}")
foreach(pair small:5 firsts:5 dotdot:1 everypos:1 listmissing:1 listempty:1 listfull:1 farsectors:1)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 mode)
  list(GET pair 1 every)
  execute_process(COMMAND ${GENERATOR} ${mode} ${WORK}/${mode}.d88 RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "generator failed for ${mode}: ${status}")
  endif()
  execute_process(COMMAND ${FLOOR} --check ${every} ${WORK}/${mode}.d88
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT out MATCHES "checked [0-9]+ searches \\(one track in ${every}\\): 0 differ")
    message(FATAL_ERROR "${mode}: ${status}\n${out}${err}")
  endif()
  file(REMOVE ${WORK}/${mode}.d88)
endforeach()
file(REMOVE_RECURSE ${WORK})
