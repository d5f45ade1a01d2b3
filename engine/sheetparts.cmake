# A sheet's validations, hyperlinks, conditional formats and auto-filters, and
# the workbook's VBA project store. Target `engine_sheetparts` (static,
# namespace xls) on the cell model, the formula library and the core.
set(SHEETPARTS_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/DataValidation.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ConditionalFormats.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Hyperlinks.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/AutoFilter.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/VBAStorage.cpp)
foreach(src ${SHEETPARTS_SOURCES})
  if(NOT EXISTS ${src})
    list(REMOVE_ITEM SHEETPARTS_SOURCES ${src})
  endif()
endforeach()
add_library(engine_sheetparts STATIC ${SHEETPARTS_SOURCES})
target_include_directories(engine_sheetparts PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(engine_sheetparts PUBLIC engine_formula engine_cells engine_core)

set(SHEETPARTS_TESTS
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/DataValidationTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/ConditionalFormatsTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/HyperlinksTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/AutoFilterTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/VBAStorageTest.cpp)
foreach(src ${SHEETPARTS_TESTS})
  if(NOT EXISTS ${src})
    list(REMOVE_ITEM SHEETPARTS_TESTS ${src})
  endif()
endforeach()
add_gtest(engine_sheetparts_tests ${SHEETPARTS_TESTS} LIBS engine_sheetparts)
target_compile_definitions(engine_sheetparts_tests PRIVATE TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
