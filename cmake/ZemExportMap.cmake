# cmake -DCC=<c compiler> -DHEADERS=<h1;h2;...> -DINCLUDES=<d1;d2;...>
#       -DOUT=<file> [-DLIST=1] -P ZemExportMap.cmake
# (or -DINPUTS=<file> that sets HEADERS and INCLUDES)
#
# The C interface, as the public headers declare it, for the linker: writes
# a version script that keeps every function and variable declared in
# HEADERS global and makes every other symbol of a library local (its C++
# internals, helpers of other modules, inline and template code). With LIST,
# the names alone, one a line, into OUT (the symbol test compares them with
# what the installed libraries export).
#
# Functions come from the compiler itself (-aux-info lists every prototype
# with the file that declares it), so macros, typedefs and line breaks in
# declarations need no parsing here; variables are the `extern` lines of the
# headers (the compiler lists functions only).
cmake_minimum_required(VERSION 3.16)
if(INPUTS)
  include(${INPUTS})
endif()
get_filename_component(work ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${work})
set(source ${work}/zem-api.c)
set(aux ${work}/zem-api.aux)
set(text "")
set(flags "")
foreach(h ${HEADERS})
  string(APPEND text "#include \"${h}\"\n")
endforeach()
foreach(d ${INCLUDES})
  list(APPEND flags -I${d})
endforeach()
file(WRITE ${source} "${text}")
execute_process(COMMAND ${CC} -std=c11 ${flags} -aux-info ${aux} -S -o /dev/null ${source}
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the public headers do not compile as C:\n${errors}")
endif()

set(names "")
file(STRINGS ${aux} lines)
foreach(line ${lines})
  # /* <file>:<line>:<flags> */ <declaration> <name> (<parameters>);
  if(NOT line MATCHES "^/\\* ([^:]+):[0-9]+:[^*]*\\*/ (.*)$")
    continue()
  endif()
  set(file ${CMAKE_MATCH_1})
  set(declaration ${CMAKE_MATCH_2})
  get_filename_component(file ${file} ABSOLUTE BASE_DIR ${work})
  list(FIND HEADERS ${file} known)
  if(known LESS 0)
    continue()  # a system header
  endif()
  if(declaration MATCHES "^static ")
    continue()  # defined in the header itself
  endif()
  if(declaration MATCHES "([A-Za-z_][A-Za-z0-9_]*) \\(")
    list(APPEND names ${CMAKE_MATCH_1})
  endif()
endforeach()
foreach(h ${HEADERS})
  file(STRINGS ${h} externs REGEX "^extern [^(]*;")
  foreach(line ${externs})
    if(line MATCHES "([A-Za-z_][A-Za-z0-9_]*)[][0-9 ]*;")
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
if(NOT names)
  message(FATAL_ERROR "no declarations found in the public headers")
endif()

if(LIST)
  string(REPLACE ";" "\n" listed "${names}")
  file(WRITE ${OUT} "${listed}\n")
  return()
endif()
set(map "{\n  global:\n")
foreach(n ${names})
  string(APPEND map "    ${n};\n")
endforeach()
string(APPEND map "  local:\n    *;\n};\n")
# Rewritten only when it changes, so the libraries relink only then.
file(WRITE ${OUT}.new "${map}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUT}.new ${OUT})
