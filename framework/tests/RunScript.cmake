# Runs a Lingo script with xtrahost and compares its standard output with a
# file of the expected lines.
execute_process(COMMAND ${XTRAHOST} --xtras ${XTRAS} ${SCRIPT}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "xtrahost exited with ${rc}: ${err}")
endif()
file(READ ${EXPECTED} expected)
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "output differs\n--- got\n${out}--- expected\n${expected}")
endif()
