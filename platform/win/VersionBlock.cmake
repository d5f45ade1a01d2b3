# add_version_block(TARGET FILEVERSION "1, 0, 0, 6" PRODUCTNAME "Welcome" ...):
# gives TARGET its own version block, written at build time into the
# version-block section of the module.
#   FILEVERSION, PRODUCTVERSION   "1, 0, 0, 6" (also the FileVersion and ProductVersion texts)
#   FILEFLAGSMASK (0x3F), FILEFLAGS (0), FILEOS (0x4), FILETYPE (0x1: program; 0x2: library)
#   LANGUAGE (0x0409), CODEPAGE (0x04B0)
#   COMPANYNAME PRODUCTNAME FILEDESCRIPTION INTERNALNAME ORIGINALFILENAME LEGALCOPYRIGHT
#   COMMENTS PRIVATEBUILD SPECIALBUILD   the strings of the same names
#   STRINGS "Name=Text" ...   further strings
function(add_version_block target)
  set(strings COMMENTS COMPANYNAME FILEDESCRIPTION INTERNALNAME LEGALCOPYRIGHT ORIGINALFILENAME PRODUCTNAME
      PRIVATEBUILD SPECIALBUILD)
  cmake_parse_arguments(V ""
    "FILEVERSION;PRODUCTVERSION;FILEFLAGSMASK;FILEFLAGS;FILEOS;FILETYPE;LANGUAGE;CODEPAGE;${strings}"
    "STRINGS" ${ARGN})
  if(NOT V_FILEVERSION)
    message(FATAL_ERROR "add_version_block(${target}): FILEVERSION is required")
  endif()
  if(NOT V_PRODUCTVERSION)
    set(V_PRODUCTVERSION "${V_FILEVERSION}")
  endif()
  set(args "FILEVERSION=${V_FILEVERSION}" "PRODUCTVERSION=${V_PRODUCTVERSION}")
  foreach(n FILEFLAGSMASK FILEFLAGS FILEOS FILETYPE LANGUAGE CODEPAGE)
    if(DEFINED V_${n})
      list(APPEND args "${n}=${V_${n}}")
    endif()
  endforeach()
  # The usual order of a resource script's string table.
  foreach(pair "COMMENTS;Comments" "COMPANYNAME;CompanyName" "FILEDESCRIPTION;FileDescription"
               "@FILEVERSION;FileVersion" "INTERNALNAME;InternalName" "LEGALCOPYRIGHT;LegalCopyright"
               "ORIGINALFILENAME;OriginalFilename" "PRIVATEBUILD;PrivateBuild" "PRODUCTNAME;ProductName"
               "@PRODUCTVERSION;ProductVersion" "SPECIALBUILD;SpecialBuild")
    list(GET pair 0 var)
    list(GET pair 1 name)
    string(REPLACE "@" "" var "${var}")
    if(DEFINED V_${var})
      list(APPEND args "S:${name}=${V_${var}}")
    endif()
  endforeach()
  foreach(s IN LISTS V_STRINGS)
    list(APPEND args "S:${s}")
  endforeach()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_block.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND mkversionblock --source ${out} ${args}
    DEPENDS mkversionblock
    COMMENT "Version block of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
