# Compiler settings shared by every target of the project.

add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wno-missing-field-initializers)

if(CSV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Debug and sanitizer builds check that only one thread takes and gives back the module's
# blocks; the tsan preset asks for the check too.
option(CSV_CHECK_OWNING_THREAD "Check that the allocation seam is used by one thread only" OFF)
if(CSV_CHECK_OWNING_THREAD OR CSV_SANITIZE OR CMAKE_BUILD_TYPE STREQUAL "Debug")
  add_compile_definitions(CSV_CHECK_OWNING_THREAD)
endif()

if(WIN32)
  # Programs and the DLL need only system DLLs under Wine and on the user's machine.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

# csv_add_tests(target): one ctest entry per GoogleTest suite of the target's sources, named
# "<target>.<Suite>". A suite per entry keeps the count of Wine starts small in the win32
# build while ctest still lists every group of cases.
function(csv_add_tests target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(suites "")
  foreach(source IN LISTS sources)
    if(NOT IS_ABSOLUTE "${source}")
      set(source "${source_dir}/${source}")
    endif()
    file(STRINGS "${source}" lines REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST)\\(")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[A-Z_]+\\( *([A-Za-z0-9_]+).*" "\\1" suite "${line}")
      list(APPEND suites "${suite}")
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
  endforeach()
  list(REMOVE_DUPLICATES suites)
  foreach(suite IN LISTS suites)
    add_test(NAME ${target}.${suite}
             COMMAND ${target} --gtest_filter=${suite}.*:*/${suite}.*:${suite}/*
                     --gtest_brief=1)
    set_tests_properties(${target}.${suite} PROPERTIES LABELS "${target}")
    if(WIN32)
      set_tests_properties(${target}.${suite} PROPERTIES FIXTURES_REQUIRED wine)
    endif()
  endforeach()
endfunction()
