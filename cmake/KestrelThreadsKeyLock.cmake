# mingw-w64's threads library, linked into kestrel.dll, sets up a read-write
# lock for its thread-specific keys when the first key is made (every load
# makes one: the runtime's thread-local storage) and never releases it, so
# each load and unload of the library would leave two semaphores behind. A
# copy of the library in the build tree, with that lock made visible, lets
# the unload release it. A threads library without that symbol is a
# configure error: either its lock is gone (then this step can go, once the
# load-unload tests show nothing left behind) or it hides it otherwise (then
# each load leaks). KESTREL_ALLOW_THREADS_KEY_LOCK_LEAK links on without it,
# and the load-unload test then expects the two handles per load.
option(KESTREL_ALLOW_THREADS_KEY_LOCK_LEAK
  "Link kestrel.dll even when its threads library's key lock cannot be released at an unload" OFF)
set_property(GLOBAL PROPERTY KESTREL_THREADS_KEY_LOCK_LEAK_HANDLES 0)
function(kestrel_release_threads_key_lock target)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libpthread.a
    OUTPUT_VARIABLE threads_library OUTPUT_STRIP_TRAILING_WHITESPACE)
  find_program(KESTREL_MINGW_NM ${KESTREL_MINGW_PREFIX}-nm REQUIRED)
  find_program(KESTREL_MINGW_OBJCOPY ${KESTREL_MINGW_PREFIX}-objcopy REQUIRED)
  execute_process(COMMAND ${KESTREL_MINGW_NM} ${threads_library}
    OUTPUT_VARIABLE symbols ERROR_QUIET)
  set(lock_symbol __pthread_key_lock)  # _pthread_key_lock with the C prefix
  if(NOT symbols MATCHES " [dD] ${lock_symbol}\n")
    set(why "${threads_library} has no ${lock_symbol}, the lock for thread-specific keys that \
kestrel.dll releases at its unload")
    if(NOT KESTREL_ALLOW_THREADS_KEY_LOCK_LEAK)
      message(FATAL_ERROR "${why}. If this threads library keeps no such lock, drop this step "
        "(cmake/KestrelThreadsKeyLock.cmake) once WineEndToEnd.LoadUnloadCycles* pass without it; "
        "to link on and leak two handles per load, configure with "
        "-DKESTREL_ALLOW_THREADS_KEY_LOCK_LEAK=ON.")
    endif()
    message(WARNING "${why}: each load and unload of kestrel.dll leaves two handles behind")
    set_property(GLOBAL PROPERTY KESTREL_THREADS_KEY_LOCK_LEAK_HANDLES 2)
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
