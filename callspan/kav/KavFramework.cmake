# kav_framework(TARGET): builds the maker's Xtra framework into TARGET, an Xtra
# made with add_xtra. The framework is header-only; each Xtra instantiates it
# with its own policy, so no code is shared between Xtras at run time.
function(kav_framework target)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/callspan)
  target_link_libraries(${target} PRIVATE host_api ui_messagebox)
  # Symbols of static libraries stay inside the Xtra.
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
    target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL)
  endif()
endfunction()
