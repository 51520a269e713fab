include(GoogleTest)

if(WIN32)
  # Under Wine each test program runs as one CTest test (its cases in one Wine
  # process), in the prefix that the fixture below prepares: the prefix made
  # and its wineserver started before the first test, stopped after the last.
  set(KESTREL_WINE_RUN ${PROJECT_SOURCE_DIR}/tests/support/wine/wine-run)
  add_test(NAME WinePrefixStart COMMAND ${KESTREL_WINE_RUN} ${CMAKE_BINARY_DIR} --start)
  add_test(NAME WinePrefixStop COMMAND ${KESTREL_WINE_RUN} ${CMAKE_BINARY_DIR} --stop)
  set_tests_properties(WinePrefixStart PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
  set_tests_properties(WinePrefixStop PROPERTIES FIXTURES_CLEANUP wine)
endif()

function(kestrel_add_wine_test name labels timeout environment)
  add_test(NAME ${name} COMMAND ${name})
  # One program runs all its cases (the reply tests take a minute or two under
  # Wine on a busy machine), so the bound is the program's, not a case's.
  if(timeout LESS 600)
    set(timeout 600)
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS "${labels}" TIMEOUT ${timeout} FIXTURES_REQUIRED wine
    ENVIRONMENT "${environment}")
endfunction()

# kestrel_add_test(NAME n SOURCES a.cpp... LIBS l... LABELS unit|db|gui|e2e
#                  [ENVIRONMENT K=V...] [TIMEOUT s])
# One GoogleTest binary; each test case becomes a CTest test with the labels.
function(kestrel_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(WIN32)
    kestrel_add_wine_test(${T_NAME} "${T_LABELS}" ${T_TIMEOUT} "${T_ENVIRONMENT}")
    return()
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
  # gtest_discover_tests splits a list-valued property into separate words
  # (set_tests_properties then takes every variable after the first for a
  # property name), so the environment is set by a file that CTest reads after
  # the discovered tests.
  set(T_ENV "QT_QPA_PLATFORM=offscreen;KESTREL_SOURCE_DIR=${PROJECT_SOURCE_DIR};KESTREL_BIN_DIR=${CMAKE_BINARY_DIR}/bin;${T_ENVIRONMENT}")
  set(T_ENV_FILE "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_environment.cmake")
  file(WRITE "${T_ENV_FILE}"
    "foreach(t IN LISTS ${T_NAME}_TESTS)\n"
    "  set_tests_properties(\"\${t}\" PROPERTIES ENVIRONMENT [==[${T_ENV}]==])\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${T_ENV_FILE}")
endfunction()

# kestrel_add_fuzz_target(NAME n SOURCES a.cpp... LIBS l... CORPUS dir)
# SOURCES define LLVMFuzzerTestOneInput. With the fuzz preset the target is a
# libFuzzer binary; in every build a regression runner feeds it each file of
# the seed corpus, as a CTest test labelled unit. With the fuzz preset,
# tests/fuzz writes the targets and their corpora to fuzz-targets.txt.
function(kestrel_add_fuzz_target)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(KESTREL_FUZZ)
    add_executable(${F_NAME} ${F_SOURCES})
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    # scripts/fuzz reads the targets and their corpora from the build folder.
    set_property(GLOBAL APPEND PROPERTY KESTREL_FUZZ_TARGETS "${F_NAME} ${F_CORPUS}")
  endif()
  add_executable(${F_NAME}_seeds ${F_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/FuzzSeedRunner.cpp)
  target_link_libraries(${F_NAME}_seeds PRIVATE ${F_LIBS})
  add_test(NAME ${F_NAME}_seeds COMMAND ${F_NAME}_seeds ${F_CORPUS})
  set_tests_properties(${F_NAME}_seeds PROPERTIES LABELS unit TIMEOUT 300)
  if(WIN32)
    set_tests_properties(${F_NAME}_seeds PROPERTIES FIXTURES_REQUIRED wine)
  endif()
endfunction()

# kestrel_add_benchmark(NAME n SOURCES a.cpp... LIBS l...)
function(kestrel_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark)
  target_include_directories(${B_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/bench)
endfunction()
