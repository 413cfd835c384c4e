# Helpers shared by every folder's CMakeLists.txt.
#
# Each folder holds its sources and, beside them, their tests (*_test.cpp).
# Sources are globbed so that adding a module is adding its files.

# Precompiled headers (OSSARY_PCH, on in scripts/test's one-off build): the
# standard headers most sources include, GoogleTest for the test programs and
# the common Qt widgets for the windows and their tests. A development build
# keeps them off, so that ccache caches every unit and each source must name
# its own includes.
option(OSSARY_PCH "Precompile the common standard, GoogleTest and Qt headers" OFF)
set(OSSARY_PCH_STD <algorithm> <array> <atomic> <cstdint> <cstdio> <cstdlib> <cstring> <functional> <map>
    <memory> <mutex> <optional> <string> <string_view> <thread> <utility> <vector>)
set(OSSARY_PCH_TEST <gtest/gtest.h> <gmock/gmock.h>)
set(OSSARY_PCH_QT <QApplication> <QCheckBox> <QComboBox> <QDialog> <QLabel> <QLineEdit> <QListWidget>
    <QPainter> <QPushButton> <QString> <QTimer> <QWidget>)
# ossary_pch(<target> <group> <header lists...>): precompiles those headers for
# the C++ units of the target. Targets of one group share their compile options
# and header list, so the first target of a group builds the header and the
# others reuse it (one precompiled header per group, not one per target).
function(ossary_pch target group)
  if(NOT OSSARY_PCH OR NOT TARGET ${target})
    return()
  endif()
  get_property(host GLOBAL PROPERTY OSSARY_PCH_HOST_${group})
  if(host)
    target_precompile_headers(${target} REUSE_FROM ${host})
    return()
  endif()
  set(headers "")
  foreach(h ${ARGN})
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${h}>")
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
  set_property(GLOBAL PROPERTY OSSARY_PCH_HOST_${group} ${target})
endfunction()

# ossary_sources(<out-var> <dir>): the library sources of a folder (no tests, no benchmarks).
function(ossary_sources out dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  list(FILTER srcs EXCLUDE REGEX "_test\\.cpp$")
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# How ctest sees a test program: one entry per test (the default, so that
# ctest -R picks single tests), or, with OSSARY_CTEST_SHARDS=N, N entries per
# program that each run every N-th test in one process (scripts/test: the
# programs start once per shard instead of once per test).
set(OSSARY_CTEST_SHARDS 0 CACHE STRING "Shards per test program for ctest (0: one entry per test)")

# The test programs whose tests leave no thread running: after each test and
# after the last one, a thread still running fails the program
# (tests/support/threads_ended_check.cpp). Not listed: platform_tests,
# activation_tests and audio_tests (espeak-ng keeps a thread of its own from
# the first speech until the exit), lib_massnotify_tests (the library's
# incoming-message thread runs until the next connect or the library's
# unload), the Qt programs, shell_tests and e2e_tests (not checked yet).
set(OSSARY_THREADS_CHECKED_TESTS
    integrations_tests ssl_tests api_tests api_schemas_tests network_tests link_tests support_tests core_tests
    logs_tests speakers_tests controllers_tests rtuconfig_tests lib_email_tests lib_email_core_tests lib_aes_tests
    lib_encoder_tests lib_ipclient_common_tests lib_ipclient_current_tests lib_ipclient_legacy_tests
    lib_massnotify_core_tests)

# ossary_tests(<name> <dir> LIBS ... [QT]): one test program for the *_test.cpp of a folder.
function(ossary_tests name dir)
  cmake_parse_arguments(T "QT" "" "LIBS" ${ARGN})
  if(NOT OSSARY_BUILD_TESTS)
    return()
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(NOT tests)
    return()
  endif()
  add_executable(${name} ${tests})
  target_compile_options(${name} PRIVATE ${OSSARY_HARNESS_OPTIONS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} ossary_test_support ossary_test_program_folder GTest::gmock GTest::gtest
                        GTest::gtest_main)
  # Not under ThreadSanitizer: its runtime runs a thread of its own.
  if(name IN_LIST OSSARY_THREADS_CHECKED_TESTS AND NOT OSSARY_TSAN)
    target_link_libraries(${name} PRIVATE ossary_test_threads_ended)
  endif()
  if(T_QT)
    ossary_pch(${name} test_qt ${OSSARY_PCH_STD} ${OSSARY_PCH_TEST} ${OSSARY_PCH_QT})
  else()
    ossary_pch(${name} test ${OSSARY_PCH_STD} ${OSSARY_PCH_TEST})
  endif()
  set(env "QT_QPA_PLATFORM=offscreen;OSSARY_PROGRAM_DIR=${CMAKE_BINARY_DIR}/bin")
  if(OSSARY_CTEST_SHARDS GREATER 0)
    math(EXPR last "${OSSARY_CTEST_SHARDS} - 1")
    foreach(i RANGE 0 ${last})
      add_test(NAME ${name}/${i} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
      set_tests_properties(${name}/${i} PROPERTIES
        ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${OSSARY_CTEST_SHARDS};GTEST_SHARD_INDEX=${i}")
    endforeach()
  else()
    gtest_discover_tests(${name}
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
      PROPERTIES ENVIRONMENT "${env}"
      DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# ossary_station_lib(<folder>): the static library of one station folder, and its tests.
# A folder without sources yet gets no library.
function(ossary_station_lib folder)
  cmake_parse_arguments(S "QT" "" "LIBS" ${ARGN})
  string(REPLACE "/" "_" name ${folder})
  ossary_sources(srcs ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
  if(NOT srcs)
    return()
  endif()
  add_library(ossary_${name} STATIC ${srcs})
  # The station libraries refer to each other both ways: the linker scans the
  # cycle three times, not twice, so that an object pulled in on the last scan
  # (activation's, by one compiler and not by the other) still finds the
  # libraries it needs after it.
  set_target_properties(ossary_${name} PROPERTIES LINK_INTERFACE_MULTIPLICITY 3)
  target_include_directories(ossary_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(ossary_${name} PUBLIC ossary_platform ${S_LIBS})
  if(S_QT)
    target_link_libraries(ossary_${name} PUBLIC Qt6::Widgets Qt6::PrintSupport)
    ossary_pch(ossary_${name} lib_qt ${OSSARY_PCH_STD} ${OSSARY_PCH_QT})
    ossary_tests(${name}_tests ${CMAKE_CURRENT_SOURCE_DIR}/${folder} LIBS ossary_${name} QT)
  else()
    ossary_pch(ossary_${name} lib ${OSSARY_PCH_STD})
    ossary_tests(${name}_tests ${CMAKE_CURRENT_SOURCE_DIR}/${folder} LIBS ossary_${name})
  endif()
endfunction()

# ossary_shared_lib(<dir> <output-name>): one loadable library, built as lib<output-name>.so.
function(ossary_shared_lib dir output)
  cmake_parse_arguments(L "" "" "LIBS;EXTRA_SOURCES" ${ARGN})
  ossary_sources(srcs ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
  if(NOT srcs)
    return()
  endif()
  add_library(${output} SHARED ${srcs} ${L_EXTRA_SOURCES})
  set_target_properties(${output} PROPERTIES OUTPUT_NAME ${output} PREFIX "lib")
  target_include_directories(${output} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${output} PRIVATE ossary_platform ${L_LIBS})
  string(REPLACE "/" "_" tname ${dir})
  ossary_tests(lib_${tname}_tests ${CMAKE_CURRENT_SOURCE_DIR}/${dir} LIBS ossary_platform ${L_LIBS} ${CMAKE_DL_LIBS})
  if(TARGET lib_${tname}_tests)
    add_dependencies(lib_${tname}_tests ${output})
  endif()
endfunction()
