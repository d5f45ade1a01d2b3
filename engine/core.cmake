# Workbook engine core: value and reference utilities, record stream, record
# storage, shared strings. Target `engine_core` (static, namespace xls); include
# root is the source tree, e.g. #include "engine/XLSStream.h".

# The platform layers the core sits on, also when only "engine" is built.
foreach(dep vcl cfb)
  if(NOT TARGET ${dep})
    add_subdirectory(${CMAKE_SOURCE_DIR}/platform/${dep} ${CMAKE_BINARY_DIR}/platform/${dep})
  endif()
endforeach()

add_library(engine_core STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/XLSUtils.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/XLSStream.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/RecordStorage.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/HashTrie.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/SST.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/SlabPool.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Digest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/RC4.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/SystemRandom.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/XLSEncryption.cpp)
target_include_directories(engine_core PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(engine_core PUBLIC vcl cfb win_codepage win_memory)

add_gtest(engine_core_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/XLSUtilsTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/XLSStreamTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/RecordStorageTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/HashTrieTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/SSTTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/SlabPoolTest.cpp
  LIBS engine_core)
target_compile_definitions(engine_core_tests PRIVATE TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

# Digests, cipher and encrypted streams; nettle is a second implementation the
# tests compare with, never linked into the engine.
add_gtest(engine_crypto_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/DigestTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/XLSEncryptionTest.cpp
  LIBS engine_core nettle)
target_compile_definitions(engine_crypto_tests PRIVATE TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

if(FUZZ)
  # The libraries are compiled again inside the target so that they are instrumented.
  add_executable(engine_record_fuzz
    ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/RecordStreamFuzz.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/XLSUtils.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/XLSStream.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/RecordStorage.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/HashTrie.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/SST.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/SlabPool.cpp
    ${CMAKE_SOURCE_DIR}/platform/win/VirtualMemory.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Digest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/RC4.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/SystemRandom.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/XLSEncryption.cpp
    ${CMAKE_SOURCE_DIR}/platform/cfb/CompoundFile.cpp
    ${CMAKE_SOURCE_DIR}/platform/vcl/Streams.cpp
    ${CMAKE_SOURCE_DIR}/platform/win/CodePage.cpp
    ${CMAKE_SOURCE_DIR}/platform/win/SystemRandom.cpp)
  target_include_directories(engine_record_fuzz PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(engine_record_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(engine_record_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  set_target_properties(engine_record_fuzz PROPERTIES FUZZ_INPUT workbooks)
endif()
