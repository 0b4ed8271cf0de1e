# Before a make build of fab_set_compile()'s target: an output deleted by
# hand makes fab-set run again, by removing the stamp of its last run.
#
#   cmake -DSTAMP=... -DOUTPUTS=a;b;... -P fab-set-outputs-present.cmake
foreach(output IN LISTS OUTPUTS)
  if(NOT EXISTS "${output}")
    file(REMOVE "${STAMP}")
    break()
  endif()
endforeach()
