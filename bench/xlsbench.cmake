# Whole-program benchmark of the workbook engine: build/bin/xlsbench (read,
# dump; write and copy when the writer is in the build). bench/run.sh may time it.
if(TARGET engine_book)
  add_executable(xlsbench ${CMAKE_CURRENT_LIST_DIR}/xlsbench.cpp)
  target_link_libraries(xlsbench PRIVATE engine_book)
  set_target_properties(xlsbench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  if(TARGET engine_book)
    target_link_libraries(xlsbench PRIVATE engine_book)
    target_compile_definitions(xlsbench PRIVATE XLSBENCH_WITH_WRITER)
  endif()
  # Linked statically where the tool chain can: a run then loads no shared
  # libraries, which is a tenth of a short run's time. Sanitizer builds link
  # their run-time libraries dynamically.
  if(NOT SANITIZE)
    include(CheckLinkerFlag)
    check_linker_flag(CXX -static XLSBENCH_LINKS_STATICALLY)
    if(XLSBENCH_LINKS_STATICALLY)
      target_link_options(xlsbench PRIVATE -static)
    endif()
  endif()
endif()
