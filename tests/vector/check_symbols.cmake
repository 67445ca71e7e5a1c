# Checks with nm that the objects in OBJECTS define floatVectorAdd and
# lfloatVectorLength and hold no floatVectorScalarProduct at all.
execute_process(COMMAND ${NM} ${OBJECTS} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${OBJECTS}")
endif()
foreach(name floatVectorAdd floatVectorMinus doubleVectorAdd doubleVectorMinus
             lfloatVectorLength ldoubleVectorLength floatVectorInit floatVectorFree)
  if(NOT symbols MATCHES " T ${name}\n")
    message(FATAL_ERROR "${name} is not defined by the object module")
  endif()
endforeach()
if(symbols MATCHES "floatVectorScalarProduct")
  message(FATAL_ERROR "the object module refers to floatVectorScalarProduct")
endif()
