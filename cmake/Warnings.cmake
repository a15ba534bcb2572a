# Every target of ours gets the same warning set; CI turns them into errors.
function(quavix_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${QUAVIX_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
      $<$<BOOL:${QUAVIX_WERROR}>:-Werror>)
  endif()
endfunction()
