include(GoogleTest)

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
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KESTREL_SOURCE_DIR=${PROJECT_SOURCE_DIR};KESTREL_BIN_DIR=${CMAKE_BINARY_DIR}/bin;${T_ENVIRONMENT}")
endfunction()
