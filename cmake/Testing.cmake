# Precompiled headers for the test programs: GoogleTest's and GoogleMock's headers (or Qt Test's
# and Qt Widgets') take about as long to compile as a test file's own code, in every preset. The
# first program of each kind compiles them once; the others reuse that. Where a program's flags
# make the compiled header unusable, the compiler reads the headers as usual: never a wrong build.
option(QUAVIX_TEST_PCH "Precompile the test frameworks' headers once for all test programs" ON)
# quavix_test_pch(target kind header...)
function(quavix_test_pch target kind)
  if(NOT QUAVIX_TEST_PCH)
    return()
  endif()
  get_property(host GLOBAL PROPERTY quavix_pch_host_${kind})
  if(host)
    target_precompile_headers(${target} REUSE_FROM ${host})
  else()
    target_precompile_headers(${target} PRIVATE ${ARGN})
    set_property(GLOBAL PROPERTY quavix_pch_host_${kind} ${target})
  endif()
endfunction()

# ThreadSanitizer judges threads: a build for it alone (the tsan preset) may leave out the test
# programs whose code runs on one thread, marked SINGLE_THREADED below.
option(QUAVIX_TESTS_THREADED_ONLY "Build only the test programs whose code runs threads of its own" OFF)

# quavix_add_gtest(NAME name SOURCES a.cpp ... LIBS lib ... [ENVIRONMENT VAR=value ...] [TIMEOUT s]
#                  [SINGLE_THREADED])
# A GoogleTest program registered test by test with CTest. SINGLE_THREADED: neither the program
# nor the code it tests starts a thread (callers check if(TARGET name) after it).
function(quavix_add_gtest)
  cmake_parse_arguments(T "SINGLE_THREADED" "NAME;TIMEOUT" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  if(T_SINGLE_THREADED AND QUAVIX_TESTS_THREADED_ONLY)
    message(STATUS "${T_NAME}: left out of this build (single-threaded; QUAVIX_TESTS_THREADED_ONLY)")
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  quavix_warnings(${T_NAME})
  quavix_test_pch(${T_NAME} gtest <gtest/gtest.h> <gmock/gmock.h>)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${T_ENVIRONMENT}")
endfunction()

# quavix_preload_sanitizer(var): in var, the environment (a CMake list) under which a process
# that is not instrumented (Python, gst-launch-1.0) loads a module built with AddressSanitizer:
# the runtime (and the C++ library, whose exceptions it intercepts) come first; such a process's
# own allocations are never freed, so no leak check. Empty in a build without it.
function(quavix_preload_sanitizer var)
  set(env "")
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[a-z,]*address")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
      OUTPUT_VARIABLE asan_lib OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.so
      OUTPUT_VARIABLE stdcxx_lib OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(env "LD_PRELOAD=${asan_lib} ${stdcxx_lib}" "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
  endif()
  set(${var} "${env}" PARENT_SCOPE)
endfunction()
