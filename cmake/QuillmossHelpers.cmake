# Shared helpers: every src/ folder is one static library whose sources are the
# folder's .cpp files; every tests/ folder is one GoogleTest executable.

set(QUILLMOSS_WARNINGS -Wall -Wextra)

# quillmoss_library(<name> [CUDA_SOURCES] [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
function(quillmoss_library name)
  cmake_parse_arguments(ARG "" "" "PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*/*.cpp")
  if(NOT sources)
    # A folder whose code has not been written yet: an interface target keeps
    # the dependency graph intact.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${QUILLMOSS_WARNINGS}>)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# quillmoss_test_suite(<folder> LIBS ... [PROPERTIES ...])
# Builds test_<folder> from tests/<folder>/*.cpp and */*.cpp (large suites keep
# their tests in folders mirroring the library's) and registers every test with
# the CTest label <folder>.
function(quillmoss_test_suite folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*/*.cpp")
  if(NOT sources)
    return()
  endif()
  set(target test_${folder})
  add_executable(${target} ${sources})
  # The suite's own folder: tests in its subfolders include its shared fixtures.
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/tests"
                             "${CMAKE_CURRENT_SOURCE_DIR}")
  target_compile_options(${target} PRIVATE ${QUILLMOSS_WARNINGS})
  target_compile_definitions(${target} PRIVATE
    QUILLMOSS_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${target}
    NO_PRETTY_VALUES
    PROPERTIES LABELS ${folder}
    DISCOVERY_TIMEOUT 120)
endfunction()

# quillmoss_check_folder_map(<header>)
# The header's comment map lists the library's folders as lines "//   name/ ...".
# Configuring fails when the map names a folder that does not exist or leaves
# one out, so the map stays true as files move.
function(quillmoss_check_folder_map header)
  file(STRINGS "${CMAKE_CURRENT_SOURCE_DIR}/${header}" map_lines REGEX "^//   [a-z_]+/ ")
  set(mapped "")
  foreach(line IN LISTS map_lines)
    string(REGEX REPLACE "^//   ([a-z_]+)/ .*" "\\1" folder "${line}")
    list(APPEND mapped "${folder}")
  endforeach()
  file(GLOB entries LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}"
       "${CMAKE_CURRENT_SOURCE_DIR}/*")
  set(present "")
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${entry}")
      list(APPEND present "${entry}")
    endif()
  endforeach()
  list(SORT mapped)
  list(SORT present)
  if(NOT mapped STREQUAL present)
    message(FATAL_ERROR "${header}'s folder map (${mapped}) does not match the folders "
                        "of ${CMAKE_CURRENT_SOURCE_DIR} (${present})")
  endif()
endfunction()
