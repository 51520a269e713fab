# Every dependency comes from Debian's packages (scripts/setup installs them).
find_package(Threads REQUIRED)

if(WIN32)
  include(KestrelWin32Dependencies)
else()
  find_package(PkgConfig REQUIRED)
  find_package(fmt REQUIRED)
  pkg_check_modules(INIH REQUIRED IMPORTED_TARGET inih)
  pkg_check_modules(ODBC REQUIRED IMPORTED_TARGET odbc)
  find_package(JPEG REQUIRED)
  find_package(GTest REQUIRED)
  find_package(CLI11 CONFIG REQUIRED)
  # Standalone Asio is header-only.
  find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
endif()

if(KESTREL_BENCH)
  find_package(benchmark REQUIRED)
endif()

if(KESTREL_WITH_GUI)
  find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
  set(CMAKE_AUTOMOC OFF)
endif()

add_library(kestrel_asio INTERFACE)
target_include_directories(kestrel_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
target_compile_definitions(kestrel_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(kestrel_asio INTERFACE Threads::Threads)
# g++ warns that ThreadSanitizer does not model the fences inside Asio's
# headers; the warning says nothing about our code.
target_compile_options(kestrel_asio INTERFACE $<$<CXX_COMPILER_ID:GNU>:-Wno-tsan>)
