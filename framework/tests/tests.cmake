# Tests of the framework: units that need no host, and end-to-end tests from
# a Lingo call through the in-process host to the result.
add_gtest(dxframework_unit_test
  tests/ScriptFunctionsTest.cpp
  tests/ValueTest.cpp
  tests/FrameworkUnitTest.cpp
  tests/AwEventsTest.cpp
  tests/AssetInfoTest.cpp
  LIBS dxframework)

# The Xtra seen from outside, by nm, readelf and a ctypes loader that shares
# nothing with our host header: exports, class table, class form codes. (A
# sanitized Xtra cannot be loaded into a plain interpreter.)
if(NOT SANITIZE)
add_test(NAME dxtest_exports_and_class_table
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/check_exports.py $<TARGET_FILE:dxtest>
    5E1D0A00-2B3C-4D5E-8F60-718293A4B501:AC401FB6-0001-F9B0-0000-0800072C6326
    5E1D0A00-2B3C-4D5E-8F60-718293A4B502:AA3E3B1E-4773-11CF-824E-00009403C70F,D74E09F4-4773-11CF-824E-00009403C70F
    5E1D0A00-2B3C-4D5E-8F60-718293A4B504:ACCFF6D4-0018-10D5-0000-080007FC20C1
    5E1D0A00-2B3C-4D5E-8F60-718293A4B505:AC401E5C-0001-A855-0000-0800072C6326
    5E1D0A00-2B3C-4D5E-8F60-718293A4B506:AC401E5C-0001-A855-0000-0800072C6326
    5E1D0A00-2B3C-4D5E-8F60-718293A4B507:35F34993-6FB8-11D3-B85E-00902754C68C
    5E1D0A00-2B3C-4D5E-8F60-718293A4B508:AC401E76-0001-AEA7-0000-0800072C6326
    5E1D0A00-2B3C-4D5E-8F60-718293A4B509:AC401E9C-0001-B768-0000-0800072C6326
    5E1D0A00-2B3C-4D5E-8F60-718293A4B50A:AC401E76-0001-AEA7-0000-0800072C6326
    5E1D0A00-2B3C-4D5E-8F60-718293A4B50B:AC401E9C-0001-B768-0000-0800072C6326
    5E1D0A00-2B3C-4D5E-8F60-718293A4B50C:AC401E76-0001-AEA7-0000-0800072C6326
    5E1D0A00-2B3C-4D5E-8F60-718293A4B503:AC3E7803-0002-8FE5-0000-080007160DC3)
endif()

# From a Lingo call through the in-process host to its result.
if(TARGET host_inproc)
  add_gtest(dxframework_stream_test tests/StreamTest.cpp LIBS dxframework host_inproc)

  add_gtest(dxframework_host_test
    tests/DispatchTest.cpp
    tests/EntryPointsTest.cpp
    tests/RegistrationTest.cpp
    tests/ValueRoundTripTest.cpp
    tests/MediaTest.cpp
    tests/InitializerTest.cpp
    tests/AssetTest.cpp
    tests/WrapperSlotsTest.cpp
    LIBS host_inproc)
  if(TARGET xtrahost_window)
    add_gtest(dxframework_asset_script_test tests/AssetScriptTest.cpp LIBS xtrahost_window)
    target_compile_definitions(dxframework_asset_script_test PRIVATE DX_TEST_XTRA_DIR="${DX_TEST_XTRA_DIR}")
    add_dependencies(dxframework_asset_script_test dxtest)
  endif()
  target_compile_definitions(dxframework_host_test PRIVATE DX_TEST_XTRA_DIR="${DX_TEST_XTRA_DIR}"
    DX_TEST_ICON_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/dxtest/icons")
  add_dependencies(dxframework_host_test dxtest dxthrow)

  # Sprites and transitions draw into contexts of the test's own drawing layer.
  add_gtest(dxframework_sprite_test tests/SpriteTest.cpp LIBS host_inproc gdi)
  target_compile_definitions(dxframework_sprite_test PRIVATE DX_TEST_XTRA_DIR="${DX_TEST_XTRA_DIR}")
  add_dependencies(dxframework_sprite_test dxtest)
endif()

# The release paths and every conversion under memcheck: an invalid read or
# free, or a block definitely lost, fails the run.
find_program(DX_VALGRIND valgrind)
if(DX_VALGRIND AND TARGET dxframework_host_test AND TARGET dxframework_sprite_test AND NOT SANITIZE)
  add_test(NAME dxframework_host_test_memcheck
    COMMAND ${DX_VALGRIND} --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite -q
            $<TARGET_FILE:dxframework_host_test>)
  set_tests_properties(dxframework_host_test_memcheck PROPERTIES TIMEOUT 600)
  add_test(NAME dxframework_sprite_test_memcheck
    COMMAND ${DX_VALGRIND} --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite -q
            $<TARGET_FILE:dxframework_sprite_test>)
  set_tests_properties(dxframework_sprite_test_memcheck PROPERTIES TIMEOUT 600)
endif()

# A script through the command-line host, output compared line for line.
if(TARGET xtrahost)
  add_test(NAME dxtest_script
    COMMAND ${CMAKE_COMMAND} -DXTRAHOST=$<TARGET_FILE:xtrahost> -DXTRAS=${DX_TEST_XTRA_DIR}
            -DSCRIPT=${CMAKE_CURRENT_SOURCE_DIR}/tests/data/dxtest-calls.lingo
            -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/tests/data/dxtest-calls.expected
            -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/RunScript.cmake)
  add_test(NAME dxtest_assets_script
    COMMAND ${CMAKE_COMMAND} -DXTRAHOST=$<TARGET_FILE:xtrahost> -DXTRAS=${DX_TEST_XTRA_DIR}
            -DSCRIPT=${CMAKE_CURRENT_SOURCE_DIR}/tests/data/dxtest-assets.lingo
            -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/tests/data/dxtest-assets.expected
            -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/RunScript.cmake)
endif()
