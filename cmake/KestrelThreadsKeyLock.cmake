# mingw-w64's threads library, linked into kestrel.dll, sets up a read-write
# lock for its thread-specific keys when the first key is made (every load
# makes one: the runtime's thread-local storage) and never releases it, so
# each load and unload of the library would leave two semaphores behind. A
# copy of the library in the build tree, with that lock made visible, lets
# the unload release it. With a threads library that has no such lock, the
# library links as it is and nothing is released.
function(kestrel_release_threads_key_lock target)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libpthread.a
    OUTPUT_VARIABLE threads_library OUTPUT_STRIP_TRAILING_WHITESPACE)
  find_program(KESTREL_MINGW_NM ${KESTREL_MINGW_PREFIX}-nm REQUIRED)
  find_program(KESTREL_MINGW_OBJCOPY ${KESTREL_MINGW_PREFIX}-objcopy REQUIRED)
  execute_process(COMMAND ${KESTREL_MINGW_NM} ${threads_library}
    OUTPUT_VARIABLE symbols ERROR_QUIET)
  set(lock_symbol __pthread_key_lock)  # _pthread_key_lock with the C prefix
  if(NOT symbols MATCHES " [dD] ${lock_symbol}\n")
    message(STATUS "${threads_library} has no ${lock_symbol}: its unload releases nothing")
    return()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/threads-library)
  add_custom_command(OUTPUT ${dir}/libpthread.a
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${KESTREL_MINGW_OBJCOPY} --globalize-symbol=${lock_symbol}
      ${threads_library} ${dir}/libpthread.a
    DEPENDS ${threads_library}
    COMMENT "Threads library with its key lock visible")
  add_custom_target(${target}_threads_library DEPENDS ${dir}/libpthread.a)
  add_dependencies(${target} ${target}_threads_library)
  # Searched before the compiler's own folders for the -lpthread it adds.
  target_link_directories(${target} PRIVATE ${dir})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${dir}/libpthread.a)
  target_compile_definitions(${target} PRIVATE KESTREL_RELEASE_THREADS_KEY_LOCK)
endfunction()
