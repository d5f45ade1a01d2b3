# Workbook engine core: value and reference utilities, record stream, record
# storage, shared strings. Target `engine_core` (static, namespace xls); include
# root is the source tree, e.g. #include "engine/XLSStream.h".

# The platform layers the core sits on, also when only "engine" is built.
foreach(dep vcl)
  if(NOT TARGET ${dep})
    add_subdirectory(${CMAKE_SOURCE_DIR}/platform/${dep} ${CMAKE_BINARY_DIR}/platform/${dep})
  endif()
endforeach()

add_library(engine_core STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/XLSUtils.cpp)
target_include_directories(engine_core PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(engine_core PUBLIC vcl win_codepage)

add_gtest(engine_core_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/XLSUtilsTest.cpp
  LIBS engine_core)
