# Installs the win32 build into a fresh folder and checks the result: a folder csvlist that
# holds only csvlist.dll and readme.txt, the readme in code page 1251 with CR LF line ends,
# the same text as its UTF-8 source with the project version in it.
#   cmake -DBUILD=<build dir> -DPREFIX=<empty dir> -DSOURCE=<plugin/readme.txt>
#         -DICONV=<iconv> -DVERSION=<project version> -P check_install.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --component plugin
                        --prefix "${PREFIX}"
                OUTPUT_QUIET RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD} failed")
endif()

file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT installed)
if(NOT installed STREQUAL "csvlist/csvlist.dll;csvlist/readme.txt")
  message(FATAL_ERROR "installed [${installed}], wanted csvlist/csvlist.dll and csvlist/readme.txt")
endif()

set(readme "${PREFIX}/csvlist/readme.txt")
execute_process(COMMAND "${ICONV}" -f UTF-8 -t UTF-8 "${readme}"
                OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE isUtf8)
if(isUtf8 EQUAL 0)
  message(FATAL_ERROR "readme.txt is still UTF-8 (its Russian part must be in code page 1251)")
endif()
# Files, not variables: execute_process would drop the CR of each line end.
execute_process(COMMAND "${ICONV}" -f CP1251 -t UTF-8 "${readme}"
                OUTPUT_FILE "${PREFIX}/readme.back" RESULT_VARIABLE result)
file(READ "${SOURCE}" text)
string(REPLACE "@PROJECT_VERSION@" "${VERSION}" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${PREFIX}/readme.want" "${text}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${PREFIX}/readme.back"
                        "${PREFIX}/readme.want" RESULT_VARIABLE differ)
file(REMOVE "${PREFIX}/readme.back" "${PREFIX}/readme.want")
if(NOT result EQUAL 0 OR NOT differ EQUAL 0)
  message(FATAL_ERROR "readme.txt read in code page 1251 differs from ${SOURCE} with CR LF")
endif()
message(STATUS "installed: ${installed}")
