# Print settings, pane and selection of a sheet (`engine_print`, on the core
# only, so that the sheets can hold them) and the workbook writer
# (`engine_writer`, on the sheets and the component). Namespace xls.
add_library(engine_print STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/PrintSettings.cpp)
target_include_directories(engine_print PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(engine_print PUBLIC engine_core)

add_gtest(engine_print_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/PrintSettingsTest.cpp
  LIBS engine_print)

if(TARGET engine_book AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/XLSWriterTest.cpp)
  add_library(engine_writer STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/XLSWriter.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/VersionConversion.cpp)
  target_include_directories(engine_writer PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(engine_writer PUBLIC engine_book engine_print)
  add_gtest(engine_writer_tests
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/XLSWriterTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/LoadedSheetPartsTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/LoadedChartsTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/LoadedAutoFilterTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/VersionConversionTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/SheetReferencesTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/KeptThroughSaveTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/OddFilesTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/CalculationTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/SubstreamsTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/Excel4SaveTest.cpp
    LIBS engine_writer)
  target_compile_definitions(engine_writer_tests PRIVATE TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()
