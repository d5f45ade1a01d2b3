# Tests of the spreadsheet Xtra: its units on their own, and the Xtra seen
# through the in-process host and the command-line host.
add_gtest(qevxls_unit_tests
  ${CMAKE_CURRENT_LIST_DIR}/VersionTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DateTimeTextTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AnsiTextTest.cpp
  LIBS qevxls_units)

# The data module's stored starting values, on a component of the test's own.
if(QEVXLS_WITH_WORKBOOK)
  add_gtest(qevxls_data_tests ${CMAKE_CURRENT_LIST_DIR}/DataModuleTest.cpp ${CMAKE_CURRENT_LIST_DIR}/../dataXLS.cpp
    LIBS qevxls_units engine_book engine_formula)
endif()

if(TARGET host_inproc AND TARGET qevxls)
  add_gtest(qevxls_host_tests ${CMAKE_CURRENT_LIST_DIR}/XtraHostTest.cpp LIBS host_inproc)
  target_include_directories(qevxls_host_tests PRIVATE ${CMAKE_SOURCE_DIR})
  add_dependencies(qevxls_host_tests qevxls)
endif()

# Through the command-line host, against xlrd, iconv, unrtf and LibreOffice.
if(TARGET xtrahost AND TARGET qevxls)
  add_test(NAME qevxls_oracles
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/oracle_check.py $<TARGET_FILE:xtrahost> ${XTRA_OUTPUT_DIR}
            ${CMAKE_CURRENT_LIST_DIR}/data)
  set_tests_properties(qevxls_oracles PROPERTIES TIMEOUT 300)
  # Validations, conditional formats, hyperlinks and filters of a loaded file.
  add_test(NAME qevxls_sheet_parts
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/sheet_parts_check.py $<TARGET_FILE:xtrahost> ${XTRA_OUTPUT_DIR}
            ${CMAKE_SOURCE_DIR})
  set_tests_properties(qevxls_sheet_parts PROPERTIES TIMEOUT 300)
  # What cells show: rich strings of LibreOffice and Gnumeric files against xlrd's
  # runs, number formats, 1904 dates, time-only date-times, file names in errors.
  add_test(NAME qevxls_display
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/display_check.py $<TARGET_FILE:xtrahost> ${XTRA_OUTPUT_DIR}
            ${CMAKE_CURRENT_LIST_DIR}/data)
  set_tests_properties(qevxls_display PROPERTIES TIMEOUT 300)
  # Formula getters and saves against the results other programs stored.
  add_test(NAME qevxls_formula_results
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/formula_results_check.py $<TARGET_FILE:xtrahost> ${XTRA_OUTPUT_DIR}
            ${CMAKE_CURRENT_LIST_DIR}/data)
  set_tests_properties(qevxls_formula_results PROPERTIES TIMEOUT 300)
  # Loads, getters and saves that run out of memory give the last error.
  add_test(NAME qevxls_xtrahost_out_of_memory
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/memory_check.py $<TARGET_FILE:xtrahost> ${XTRA_OUTPUT_DIR})
  set_tests_properties(qevxls_xtrahost_out_of_memory PROPERTIES TIMEOUT 300)
  # Formula getters of LibreOffice, Gnumeric and xlwt workbooks against
  # LibreOffice's results, and the copies saved after them (xlsbench, when
  # built, for a copy as Excel 5.0).
  add_test(NAME qevxls_formula_getters
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/formula_getters_check.py $<TARGET_FILE:xtrahost>
            ${XTRA_OUTPUT_DIR} ${CMAKE_BINARY_DIR}/bin/xlsbench ${CMAKE_CURRENT_LIST_DIR}/data)
  set_tests_properties(qevxls_formula_getters PROPERTIES TIMEOUT 300)
  # Files named outside ASCII, typed in UTF-8, opened and saved; read back by xlrd.
  add_test(NAME qevxls_xtrahost_non_ascii_file_names
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/names_check.py $<TARGET_FILE:xtrahost> ${XTRA_OUTPUT_DIR}
            ${CMAKE_CURRENT_LIST_DIR}/data)
endif()

# The Xtra's instances, conversions and release paths under memcheck.
find_program(QEV_VALGRIND valgrind)
if(QEV_VALGRIND AND TARGET qevxls_host_tests AND NOT SANITIZE)
  add_test(NAME qevxls_host_tests_memcheck
    COMMAND env XTRA_DIR=${XTRA_OUTPUT_DIR} SOURCE_DIR=${CMAKE_SOURCE_DIR}
            ${QEV_VALGRIND} --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite -q
            $<TARGET_FILE:qevxls_host_tests> --gtest_filter=-*Http*)
  set_tests_properties(qevxls_host_tests_memcheck PROPERTIES TIMEOUT 600 WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/..)
endif()
