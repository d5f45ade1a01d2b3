# A sheet's validations, hyperlinks, conditional formats and auto-filters, and
# the workbook's VBA project store. Target `engine_sheetparts` (static,
# namespace xls) on the cell model, the formula library and the core.
set(SHEETPARTS_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/DataValidation.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ConditionalFormats.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Hyperlinks.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/AutoFilter.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/VBAStorage.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/WideStringList.cpp)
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
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/VBAStorageTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/WideStringListTest.cpp)
foreach(src ${SHEETPARTS_TESTS})
  if(NOT EXISTS ${src})
    list(REMOVE_ITEM SHEETPARTS_TESTS ${src})
  endif()
endforeach()
add_gtest(engine_sheetparts_tests ${SHEETPARTS_TESTS} LIBS engine_sheetparts)
target_compile_definitions(engine_sheetparts_tests PRIVATE TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

if(FUZZ)
  # The sources are compiled again inside the target so that they are instrumented.
  add_executable(engine_sheetparts_fuzz
    ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/SheetPartsFuzz.cpp
    ${SHEETPARTS_SOURCES}
    ${CMAKE_CURRENT_SOURCE_DIR}/CellAreas.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/CellFormat.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/FormatSettings.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ExcelMask.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/XFont.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/FormattedObject.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Cell.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/StringCell.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/CellStorage.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/RowsColumns.cpp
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
    ${CMAKE_CURRENT_SOURCE_DIR}/formula/ExcelFunctions.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/formula/FormulaSettings.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/formula/XLSTokenizer.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/formula/EncodeFormula.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/formula/DecodeFormula.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/formula/ExternalNames.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/formula/InternalNames.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/formula/FormulaHandler.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/formula/FormulaConvert.cpp
    ${CMAKE_SOURCE_DIR}/platform/cfb/CompoundFile.cpp
    ${CMAKE_SOURCE_DIR}/platform/vcl/Streams.cpp
    ${CMAKE_SOURCE_DIR}/platform/win/CodePage.cpp
    ${CMAKE_SOURCE_DIR}/platform/win/SystemRandom.cpp)
  target_include_directories(engine_sheetparts_fuzz PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(engine_sheetparts_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(engine_sheetparts_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
endif()
