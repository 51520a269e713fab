# The dependencies of the Windows build. Debian ships no mingw builds of them,
# so the header-only ones come from Debian's own headers and GoogleTest is
# built from its sources; ODBC is mingw-w64's odbc32.
#
# Debian's headers sit in /usr/include beside glibc's, which must never reach
# the cross compiler, so each library gets a folder of its own in the build
# tree holding a link to just its headers.
function(kestrel_host_headers name)
  set(dir ${CMAKE_BINARY_DIR}/host-headers/${name})
  file(MAKE_DIRECTORY ${dir})
  foreach(entry IN LISTS ARGN)
    if(NOT EXISTS /usr/include/${entry})
      message(FATAL_ERROR "/usr/include/${entry} is missing: run scripts/setup")
    endif()
    file(CREATE_LINK /usr/include/${entry} ${dir}/${entry} SYMBOLIC)
  endforeach()
  set(${name}_HOST_INCLUDE_DIR ${dir} PARENT_SCOPE)
endfunction()

kestrel_host_headers(fmt fmt)
add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt SYSTEM INTERFACE ${fmt_HOST_INCLUDE_DIR})
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)

kestrel_host_headers(cli11 CLI)
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${cli11_HOST_INCLUDE_DIR})

kestrel_host_headers(asio asio asio.hpp)
set(ASIO_INCLUDE_DIR ${asio_HOST_INCLUDE_DIR})

add_library(PkgConfig::ODBC INTERFACE IMPORTED)
target_link_libraries(PkgConfig::ODBC INTERFACE odbc32)

# GoogleTest from Debian's sources, compiled with its own flags, not ours.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
foreach(t gtest gtest_main gmock gmock_main)
  set_property(TARGET ${t} PROPERTY COMPILE_OPTIONS -w)
endforeach()

# Self-contained binaries: the C and C++ runtimes and winpthreads linked in,
# so a program or library imports only system DLLs.
add_link_options(-static)
