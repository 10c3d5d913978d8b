# The plugin archive of the win32 build, made by cpack and unpacked into a fresh folder:
# exactly the folder csvlist/ with csvlist.dll and readme.txt, the DLL the one built, the
# readme the one written in code page 1251 (plugin.Install checks its text).
#   cmake -DBUILD=<build dir> -DSCRATCH=<empty dir> -DVERSION=<version> -DCPACK=<cpack>
#         -DMODULE=<built csvlist.dll> -DREADME=<built readme.txt> -P check_zip.cmake
file(REMOVE_RECURSE "${SCRATCH}")
execute_process(COMMAND "${CPACK}" --config "${BUILD}/CPackConfig.cmake" -B "${SCRATCH}/out"
                OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE result)
set(zip "${SCRATCH}/out/csvlist-${VERSION}-win32.zip")
if(NOT result EQUAL 0 OR NOT EXISTS "${zip}")
  message(FATAL_ERROR "cpack made no ${zip}:\n${log}")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -E tar tf "${zip}" OUTPUT_VARIABLE entries
                RESULT_VARIABLE result)
string(STRIP "${entries}" entries)
string(REPLACE "\n" ";" entries "${entries}")
list(SORT entries)
if(NOT result EQUAL 0 OR NOT entries STREQUAL "csvlist/;csvlist/csvlist.dll;csvlist/readme.txt")
  message(FATAL_ERROR "the archive holds [${entries}], wanted the folder csvlist/ with "
                      "csvlist.dll and readme.txt")
endif()

file(MAKE_DIRECTORY "${SCRATCH}/Plugins")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${zip}"
                WORKING_DIRECTORY "${SCRATCH}/Plugins" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${zip} cannot be unpacked")
endif()
foreach(pair "csvlist.dll=${MODULE}" "readme.txt=${README}")
  string(REGEX REPLACE "=.*" "" name "${pair}")
  string(REGEX REPLACE "^[^=]*=" "" built "${pair}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${SCRATCH}/Plugins/csvlist/${name}"
                          "${built}" RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${name} in the archive is not ${built}")
  endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
message(STATUS "csvlist-${VERSION}-win32.zip: ${entries}")
