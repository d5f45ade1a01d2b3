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
