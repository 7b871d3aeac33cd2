# kx_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>])
# One GoogleTest program; each of its tests becomes one CTest test.
# Label "signals" marks programs that raise real signals on purpose; the
# sanitizer run leaves them out.
# Label "tsan" marks programs whose tests run threads; the ThreadSanitizer
# build makes and registers only those (the others stay defined, unbuilt).
function(kx_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(KX_TSAN_BUILD AND NOT "tsan" IN_LIST T_LABELS)
    add_executable(${name} EXCLUDE_FROM_ALL ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest kx_test_main Threads::Threads)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest kx_test_main Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY KX_TEST_PROGRAMS ${name})
  set(props "")
  if(T_LABELS)
    set(props PROPERTIES LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    ${props})
endfunction()

# kx_add_bench(<name> <files...> LIBS <targets...>)
function(kx_add_bench name)
  cmake_parse_arguments(B "" "" "LIBS" ${ARGN})
  if(KX_TSAN_BUILD)
    return()
  endif()
  add_executable(${name} ${B_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${B_LIBS} kx_bench_main Threads::Threads)
  # One quick pass over every case, so a benchmark that no longer runs
  # (a crash, a hang) fails the suite; the timings themselves are not tested.
  # JSON, since CSV refuses counters that only some cases report.
  add_test(NAME ${name}.Runs
    COMMAND ${name} --benchmark_min_time=0.001 --benchmark_format=json)
  set_tests_properties(${name}.Runs PROPERTIES LABELS bench TIMEOUT 300)
endfunction()

# kx_add_library(<name> <files...>)
# A static library of the listed sources (shared with KX_SHARED_LIBS, which
# the sanitizer run uses: each test program linking its own instrumented
# copy of the engine needs tens of gigabytes of disk). A family that has no
# sources yet gets an empty translation unit, so the tree configures at
# every step.
function(kx_add_library name)
  set(srcs ${ARGN})
  if(NOT srcs)
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${empty} "")
    set(srcs ${empty})
  endif()
  if(KX_TSAN_BUILD)
    add_library(${name} STATIC EXCLUDE_FROM_ALL ${srcs})
  elseif(KX_SHARED_LIBS)
    add_library(${name} SHARED ${srcs})
    # The engine: the console and window layers each define the same
    # services and stay with the programs that link them.
    file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT dir MATCHES "^(batch|gui)")
      set_property(GLOBAL APPEND PROPERTY KX_ENGINE_LIBRARIES ${name})
    endif()
  else()
    add_library(${name} STATIC ${srcs})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()
