# Warning flags for every target of ours. QUILVO_WERROR (on in CI) turns them into errors.
option(QUILVO_WERROR "Treat compiler warnings as errors" OFF)

function(quilvo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wformat=2
                                           $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>)
  if(QUILVO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
