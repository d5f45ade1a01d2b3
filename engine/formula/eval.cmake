# The formula evaluator and the built-in worksheet functions. Target
# `engine_eval` (static, namespace xls) on top of the formula library.
set(EVAL_DIR ${CMAKE_CURRENT_SOURCE_DIR}/formula)
if(TARGET engine_formula)
  add_library(engine_eval STATIC
    ${EVAL_DIR}/FormulaContext.cpp
    ${EVAL_DIR}/FormulaEvaluator.cpp
    ${EVAL_DIR}/BuiltinFunctions.cpp)
  target_include_directories(engine_eval PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(engine_eval PUBLIC engine_formula engine_core)

  add_gtest(engine_eval_tests
    ${EVAL_DIR}/tests/FormulaEvaluatorTest.cpp
    ${EVAL_DIR}/tests/BuiltinFunctionsTest.cpp
    LIBS engine_eval)
  target_compile_definitions(engine_eval_tests PRIVATE EVAL_TEST_DATA="${EVAL_DIR}/tests/data")
endif()

if(FUZZ AND TARGET engine_eval)
  # Everything the evaluation touches is compiled again inside the target so that it is instrumented.
  set(EVAL_FORMULA_SOURCES ExcelFunctions FormulaSettings XLSTokenizer EncodeFormula DecodeFormula ExternalNames
      InternalNames FormulaHandler FormulaConvert FormulaContext FormulaEvaluator BuiltinFunctions)
  list(TRANSFORM EVAL_FORMULA_SOURCES PREPEND ${EVAL_DIR}/)
  list(TRANSFORM EVAL_FORMULA_SOURCES APPEND .cpp)
  add_executable(engine_eval_fuzz ${EVAL_DIR}/fuzz/FormulaEvaluatorFuzz.cpp ${EVAL_FORMULA_SOURCES}
    ${CMAKE_SOURCE_DIR}/engine/core/XLSUtils.cpp
    ${CMAKE_SOURCE_DIR}/engine/cells/FormatSettings.cpp
    ${CMAKE_SOURCE_DIR}/platform/win/CodePage.cpp)
  target_include_directories(engine_eval_fuzz PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(engine_eval_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(engine_eval_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
endif()
