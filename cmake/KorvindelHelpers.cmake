# Shared build settings and helpers for every target of the project.

add_library(korvindel_warnings INTERFACE)
target_compile_options(korvindel_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor>
  $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra>)

if(KORVINDEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# ThreadSanitizer, for the tests of what two threads share (tests/pipeline/settings_race_test):
#   cmake -S . -B build-tsan -G Ninja -DKORVINDEL_TSAN=ON -DKORVINDEL_BUILD_GUI=OFF
#   cmake --build build-tsan --target settings_race_test fake_tool
#   build-tsan/tests/settings_race_test
if(KORVINDEL_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Every unit test executable joins this target, so a sanitizer build can build just them.
if(NOT TARGET unit_tests)
  add_custom_target(unit_tests)
endif()

# korvindel_add_library(NAME SOURCES ... [LIBS ...])
# A static library of one subsystem folder; its folder is the include root "korvindel/...".
function(korvindel_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE korvindel_warnings)
endfunction()

# The team's shared folder (reference discs a real muxer wrote) sits beside the checkout.
set(KORVINDEL_SHARED_DIR "${CMAKE_SOURCE_DIR}/../shared" CACHE PATH "The shared reference folder")

# korvindel_add_test(NAME SOURCES ... [LIBS ...] [LABEL unit|integration|e2e] [TIMEOUT s])
# One GoogleTest executable registered as one ctest test. Unit tests are the ones the
# sanitizer build runs; they must not need the outside tools.
function(korvindel_add_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock
                                        korvindel_warnings Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    KORVINDEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KORVINDEL_PROGRAM_DIR="${KORVINDEL_PROGRAM_DIR}"
    KORVINDEL_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/tests"
    KORVINDEL_SHARED_DIR="${KORVINDEL_SHARED_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  # Programs a test starts never reach the real web services: nothing listens on port 1 of
  # the loopback, so a title lookup or update check there fails at once. Tests that want an
  # answer point these at their own loopback server.
  set_tests_properties(${name} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "KORVINDEL_IMDB_URL=http://127.0.0.1:1;KORVINDEL_UPDATE_URL=http://127.0.0.1:1")
  if(ARG_LABEL STREQUAL "unit")
    add_dependencies(unit_tests ${name})
  endif()
  add_dependencies(fuzz_targets ${name})
endfunction()

# korvindel_add_fuzz_target(NAME SOURCES ... [LIBS ...])
# With clang (-DKORVINDEL_FUZZ=ON) a libFuzzer binary; otherwise a replay driver that runs
# every file of tests/fuzz/corpus/NAME through the target, registered as a unit test, so
# crash inputs kept there stay regression tests. The fuzz_targets target builds them all
# (scripts/fuzz_campaign.sh runs them).
option(KORVINDEL_FUZZ "Build libFuzzer targets (needs clang)" OFF)
if(NOT TARGET fuzz_targets)
  add_custom_target(fuzz_targets)
endif()
if(KORVINDEL_FUZZ)
  # Every target, not only the harnesses, gets the coverage instrumentation: the parsers under
  # test live in the libraries, and a fuzzer that cannot see their branches is guessing.
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=fuzzer-no-link)
endif()
function(korvindel_add_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(KORVINDEL_FUZZ)
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  else()
    add_executable(${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    set(corpus ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${name})
    add_test(NAME ${name} COMMAND ${name} ${corpus})
    set_tests_properties(${name} PROPERTIES LABELS unit TIMEOUT 300)
    add_dependencies(unit_tests ${name})
  endif()
  add_dependencies(fuzz_targets ${name})
endfunction()
