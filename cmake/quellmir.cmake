# Shared build helpers.

add_library(quellmir_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(quellmir_warnings INTERFACE -Wall -Wextra -Wpedantic)
  if(QUELLMIR_WERROR)
    target_compile_options(quellmir_warnings INTERFACE -Werror)
  endif()
endif()

# Header-only libraries from Debian (GLM, nlohmann-json, stb, fmt). Natively they sit in the
# system include path. Emscripten must not see /usr/include (it would shadow its own libc), so
# the browser build reaches them through a folder of links to just those libraries.
add_library(quellmir_headers INTERFACE)
target_compile_definitions(quellmir_headers INTERFACE GLM_FORCE_XYZW_ONLY GLM_ENABLE_EXPERIMENTAL)
if(EMSCRIPTEN)
  set(_hdr ${CMAKE_BINARY_DIR}/header_only)
  file(MAKE_DIRECTORY ${_hdr})
  foreach(lib glm nlohmann stb fmt)
    if(EXISTS /usr/include/${lib} AND NOT EXISTS ${_hdr}/${lib})
      file(CREATE_LINK /usr/include/${lib} ${_hdr}/${lib} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(quellmir_headers SYSTEM INTERFACE ${_hdr})
  target_compile_definitions(quellmir_headers INTERFACE FMT_HEADER_ONLY)
  # The experimental coroutine header warns; GLM warns about volatile in C++20; exceptions
  # must be caught (a JSON parse error would abort otherwise).
  target_compile_options(quellmir_headers INTERFACE -Wno-deprecated-experimental-coroutine
                         -Wno-deprecated-volatile -fexceptions)
  target_link_options(quellmir_headers INTERFACE -fexceptions)
else()
  find_path(GLM_INCLUDE glm/glm.hpp REQUIRED)
endif()

# add_subdirectory for every direct child of DIR that has a CMakeLists.txt, in name order.
function(quellmir_add_subdirs dir)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${dir}
       ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*/CMakeLists.txt)
  list(SORT children)
  foreach(child ${children})
    get_filename_component(sub ${child} DIRECTORY)
    add_subdirectory(${dir}/${sub})
  endforeach()
endfunction()

# Every CMakeLists.txt below tests/ is added, however deep, so test folders mirror src/.
function(quellmir_add_test_tree dir)
  file(GLOB_RECURSE lists RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(l ${lists})
    get_filename_component(sub ${l} DIRECTORY)
    add_subdirectory(${sub})
  endforeach()
endfunction()

# quellmir_library(NAME SOURCES ... [DEPS ...]): a module library rooted at src/.
function(quellmir_library name)
  cmake_parse_arguments(Q "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${Q_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${Q_DEPS} PRIVATE quellmir_warnings)
endfunction()

# quellmir_test(NAME SOURCES ... [DEPS ...] [LABELS ...]): a GoogleTest executable registered with CTest.
function(quellmir_test name)
  cmake_parse_arguments(Q "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${Q_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${Q_DEPS} GTest::gtest GTest::gtest_main quellmir_warnings)
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES LABELS "${Q_LABELS}")
endfunction()
