# Holds a library of the service to its layer, after it is built:
#   -DLIBRARY=<archive> -DOBJECTS=<its CMakeFiles/<target>.dir> -DAR=<archiver>
#   -DFORBIDDEN_READS=<regex over the files its objects were compiled from>
#   -DFORBIDDEN_CALLS=<regex over the symbols it leaves undefined, demangled>
# On a breach the archive is removed, so the next build checks again.

cmake_policy(SET CMP0057 NEW)  # if(IN_LIST)

function(fail message)
  file(REMOVE "${LIBRARY}")
  message(FATAL_ERROR "${LIBRARY}: ${message}")
endfunction()

if(FORBIDDEN_READS)
  # Only the archive's own objects: a source moved to another library leaves
  # its old object and dependency file behind in the build tree.
  execute_process(COMMAND "${AR}" t "${LIBRARY}" OUTPUT_VARIABLE members RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    fail("ar failed")
  endif()
  string(REPLACE "\n" ";" members "${members}")
  file(GLOB_RECURSE depfiles "${OBJECTS}/*.o.d")
  foreach(depfile IN LISTS depfiles)
    get_filename_component(object "${depfile}" NAME)
    string(REGEX REPLACE "\\.d$" "" object "${object}")
    if(NOT object IN_LIST members)
      continue()
    endif()
    file(STRINGS "${depfile}" lines REGEX "${FORBIDDEN_READS}")
    if(lines)
      list(GET lines 0 line)
      string(STRIP "${line}" line)
      fail("${depfile} reads what its layer must not: ${line}")
    endif()
  endforeach()
endif()

if(FORBIDDEN_CALLS)
  find_program(NM nm REQUIRED)
  execute_process(COMMAND "${NM}" -C --undefined-only "${LIBRARY}"
                  OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    fail("nm failed")
  endif()
  string(REGEX MATCH "[^\n]*(${FORBIDDEN_CALLS})[^\n]*" breach "${symbols}")
  if(breach)
    string(STRIP "${breach}" breach)
    fail("calls what its layer must not: ${breach}")
  endif()
endif()
