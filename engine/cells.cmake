# Cell model of the workbook engine: fonts, number-format masks, cell and number
# formats, formatted objects, cells and their storage, rows, columns, cell areas.
# Code includes its headers as "engine/Name.h" (include root: the source tree).
add_library(engine_cells STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/FormatSettings.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ExcelMask.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/XFont.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/CellFormat.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/FormattedObject.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Cell.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/StringCell.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/CellStorage.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/RowsColumns.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/CellAreas.cpp
)
target_include_directories(engine_cells PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(engine_cells PUBLIC engine_core)

add_gtest(engine_cells_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/ExcelMaskTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/XFontTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/CellFormatTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/FormattedObjectTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/CellTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/RowsColumnsTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/CellAreasTest.cpp
  LIBS engine_cells)

if(FUZZ)
  # The sources are compiled again inside the target so that they are instrumented.
  add_executable(engine_cells_fuzz
    ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/CellRecordsFuzz.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/FormatSettings.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ExcelMask.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/XFont.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/CellFormat.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/FormattedObject.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/SlabPool.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/RowsColumns.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/CellAreas.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/XLSUtils.cpp
    ${CMAKE_SOURCE_DIR}/platform/win/CodePage.cpp
    ${CMAKE_SOURCE_DIR}/platform/win/VirtualMemory.cpp)
  target_include_directories(engine_cells_fuzz PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(engine_cells_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(engine_cells_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
endif()
