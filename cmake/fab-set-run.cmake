# One run of fab-set for fab_set_compile(), as a build step:
#
#   cmake -DFAB_SET=... -DFAB_CFG=... -DSETTINGS=... -DDIRECTORY=... -DSTAMP=...
#         -DOUTPUT_LIST=... [-DWARNINGS=show|off|error] -P fab-set-run.cmake
#
# Runs fab-set on SETTINGS in DIRECTORY. When it fails, fab-cfg check tells
# why in the build log (FILE:LINE:COL: error: ...) before the build stops.
# When it succeeds, fab-cfg check's warnings stand in the build log too
# (WARNINGS=show, the default), not at all (off), or fail the build (error:
# the run is then not marked, so the next build runs it again); the names
# of the outputs go to OUTPUT_LIST, which is rewritten only when they
# change: CMake configures again only then, not on every edit of a value or
# a comment. Then STAMP marks the run.
if("${WARNINGS}" STREQUAL "")
  set(WARNINGS show)
endif()
execute_process(COMMAND "${FAB_SET}" "${SETTINGS}" WORKING_DIRECTORY "${DIRECTORY}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  if(FAB_CFG AND EXISTS "${FAB_CFG}")
    execute_process(COMMAND "${FAB_CFG}" check "${SETTINGS}" WORKING_DIRECTORY "${DIRECTORY}")
  else()
    message("fab-cfg, which tells why fab-set stops, is not installed: install fab-set's package "
            "with fab-cfg (Debian: the fab-set package) and build again, or run "
            "'fab-cfg check ${SETTINGS}'")
  endif()
  message(FATAL_ERROR "fab-set stops with status ${status} on ${SETTINGS}")
endif()
if(FAB_CFG AND EXISTS "${FAB_CFG}" AND NOT WARNINGS STREQUAL "off")
  # The warnings, as a compiler's in the log; its summary only beside them.
  set(werror "")
  if(WARNINGS STREQUAL "error")
    set(werror --werror)
  endif()
  execute_process(COMMAND "${FAB_CFG}" check ${werror} --color=never "${SETTINGS}"
                  WORKING_DIRECTORY "${DIRECTORY}" OUTPUT_VARIABLE summary
                  ERROR_VARIABLE diagnostics RESULT_VARIABLE checked)
  if(NOT diagnostics STREQUAL "")
    string(STRIP "${diagnostics}${summary}" told)
    message("${told}")
  endif()
  if(NOT checked EQUAL 0)
    message(FATAL_ERROR "fab-cfg check fails on ${SETTINGS} (status ${checked}); "
                        "fab_set_compile(... WARNINGS ERROR) makes warnings fail the build")
  endif()
endif()
if(FAB_CFG AND EXISTS "${FAB_CFG}")
  execute_process(COMMAND "${FAB_CFG}" outputs "${SETTINGS}" WORKING_DIRECTORY "${DIRECTORY}"
                  OUTPUT_VARIABLE names RESULT_VARIABLE listed)
  if(listed EQUAL 0)
    # configure_file() leaves a file whose bytes would not change alone.
    file(WRITE "${OUTPUT_LIST}.new" "${names}")
    configure_file("${OUTPUT_LIST}.new" "${OUTPUT_LIST}" COPYONLY)
    file(REMOVE "${OUTPUT_LIST}.new")
  endif()
endif()
file(TOUCH "${STAMP}")
