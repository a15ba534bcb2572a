# quavix_add_gtest(NAME name SOURCES a.cpp ... LIBS lib ... [ENVIRONMENT VAR=value ...] [TIMEOUT s])
# A GoogleTest program registered test by test with CTest.
function(quavix_add_gtest)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  quavix_warnings(${T_NAME})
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
