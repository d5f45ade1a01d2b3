# Helpers shared by every folder: Xtra plug-ins and GoogleTest executables.

# add_xtra(TARGET OUTPUT_NAME SOURCES...): a host plug-in in build/xtras,
# exporting only its entry points, with no symbol shared between Xtras.
function(add_xtra target output_name)
  add_library(${target} SHARED ${ARGN})
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${output_name}
    LIBRARY_OUTPUT_DIRECTORY ${XTRA_OUTPUT_DIR}
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  # clang never emits unique symbols and does not know the flag.
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-fno-gnu-unique>)
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic -Wl,--no-undefined)
endfunction()

# add_gtest(TARGET SOURCES... [LIBS libs...]): a test executable run by CTest.
function(add_gtest target)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  add_executable(${target} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # The test environment travels as a launcher: a list-valued ENVIRONMENT
  # property does not survive test discovery.
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR
    "env;XTRA_DIR=${XTRA_OUTPUT_DIR};BIN_DIR=${CMAKE_BINARY_DIR}/bin;SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${target}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    DISCOVERY_TIMEOUT 60)
endfunction()

# add_fuzz_target(TARGET SOURCES... [LIBS libs...] [INCLUDES dirs...] [INPUT kind]):
# a libFuzzer target under AddressSanitizer and UBSan, with the source tree as
# include root. INPUT workbooks marks a target that reads whole workbook or
# compound files, which scripts/fuzz.sh also gives the FUZZ_SEEDS folders.
# Defined only with -DFUZZ=ON and clang, the one compiler here that has
# libFuzzer; otherwise the call does nothing.
function(add_fuzz_target target)
  cmake_parse_arguments(F "" "INPUT" "SOURCES;LIBS;INCLUDES" ${ARGN})
  if(NOT FUZZ)
    return()
  endif()
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    get_property(warned GLOBAL PROPERTY FUZZ_NEEDS_CLANG_WARNED)
    if(NOT warned)
      message(WARNING "FUZZ=ON needs clang (CMAKE_CXX_COMPILER=clang++); no fuzz targets are built")
      set_property(GLOBAL PROPERTY FUZZ_NEEDS_CLANG_WARNED ON)
    endif()
    return()
  endif()
  add_executable(${target} ${F_SOURCES} ${F_UNPARSED_ARGUMENTS})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${F_INCLUDES})
  target_link_libraries(${target} PRIVATE ${F_LIBS})
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
  if(F_INPUT)
    set_target_properties(${target} PROPERTIES FUZZ_INPUT ${F_INPUT})
  endif()
endfunction()
