# Sheets, the workbook reader and the workbook component. Target `engine_book`
# (static, namespace xls) on top of the sheet parts, drawings, print settings,
# formulas and their evaluator, the cell model and the core.
add_library(engine_book STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/Sheet.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/XLSReader.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/CellRecords.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/XLSWorkbook.cpp)
target_include_directories(engine_book PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(engine_book PUBLIC engine_sheetparts engine_drawing engine_print engine_eval engine_formula engine_cells engine_core)

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/SheetTest.cpp)
  add_gtest(engine_book_tests
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/SheetTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/CellTextTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/XLSReaderTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/XLSWorkbookTest.cpp
    LIBS engine_book)
  target_compile_definitions(engine_book_tests PRIVATE TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()

if(FUZZ)
  # Every source the load touches is compiled again inside the target so that
  # it is instrumented; the formula and drawing folders hold library sources only.
  file(GLOB BOOK_FUZZ_LAYERS ${CMAKE_CURRENT_SOURCE_DIR}/formula/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/drawing/*.cpp)
  add_executable(engine_book_fuzz
    ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/WorkbookLoadFuzz.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Sheet.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/XLSReader.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/CellRecords.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/XLSWorkbook.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/PrintSettings.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/DataValidation.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ConditionalFormats.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Hyperlinks.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/AutoFilter.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/VBAStorage.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/WideStringList.cpp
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
    ${CMAKE_CURRENT_SOURCE_DIR}/XLSUtils.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/XLSStream.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/RecordStorage.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/HashTrie.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/SST.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/SlabPool.cpp
    ${CMAKE_SOURCE_DIR}/platform/win/VirtualMemory.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/XLSEncryption.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/RC4.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Digest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/SystemRandom.cpp
    ${BOOK_FUZZ_LAYERS}
    ${CMAKE_SOURCE_DIR}/platform/cfb/CompoundFile.cpp
    ${CMAKE_SOURCE_DIR}/platform/vcl/Streams.cpp
    ${CMAKE_SOURCE_DIR}/platform/win/CodePage.cpp
    ${CMAKE_SOURCE_DIR}/platform/win/SystemRandom.cpp)
  target_include_directories(engine_book_fuzz PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(engine_book_fuzz PRIVATE XLS_STREAM_WINDOW_BYTES=16)
  target_compile_options(engine_book_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(engine_book_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  set_target_properties(engine_book_fuzz PROPERTIES FUZZ_INPUT workbooks)
endif()
