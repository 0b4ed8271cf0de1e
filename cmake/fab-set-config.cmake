# fab-set's CMake package. find_package(fab-set) gives the imported targets
# fab-set::fab-set and fab-set::fab-cfg, and fab_set_compile():
#
#   fab_set_compile(<target> SETTINGS <file> [OUTPUT_DIRECTORY <dir>]
#                   [WARNINGS SHOW|OFF|ERROR])
#
# adds <target>, built by default, which runs fab-set on <file> (relative to
# the current source directory) in <dir> (relative to the current binary
# directory, which is the default) whenever the settings file changes, or an
# output was deleted. The outputs are declared (fab-cfg outputs names them)
# and listed in the target's FAB_SET_OUTPUTS property. Each run writes their
# names to a list file only when they change, and the project configures
# again only then, so a new module is a new output but an edited value or
# comment does not re-configure. fab-set leaves unchanged outputs untouched,
# so a stamp file marks the run. When fab-set fails, fab-cfg check's
# diagnostics stand in the build log; when it succeeds, check's warnings do
# (WARNINGS SHOW, the default), or not (OFF), or they fail the build (ERROR).
include("${CMAKE_CURRENT_LIST_DIR}/fab-set-targets.cmake")
set(FAB_SET_CMAKE_DIR "${CMAKE_CURRENT_LIST_DIR}")

function(fab_set_compile target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SETTINGS;OUTPUT_DIRECTORY;WARNINGS" "")
  if("${arg_WARNINGS}" STREQUAL "")
    set(arg_WARNINGS SHOW)
  endif()
  string(TOLOWER "${arg_WARNINGS}" warnings)
  if(NOT warnings MATCHES "^(show|off|error)$")
    message(FATAL_ERROR "fab_set_compile(${target}): WARNINGS is SHOW, OFF or ERROR, not "
                        "${arg_WARNINGS}")
  endif()
  if(NOT arg_SETTINGS)
    message(FATAL_ERROR "fab_set_compile(${target}): SETTINGS <file> is required")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "fab_set_compile(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET fab-set::fab-cfg)
    message(FATAL_ERROR "fab_set_compile(${target}): this fab-set was installed without fab-cfg")
  endif()
  get_filename_component(settings "${arg_SETTINGS}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set(directory "${CMAKE_CURRENT_BINARY_DIR}")
  if(arg_OUTPUT_DIRECTORY)
    get_filename_component(directory "${arg_OUTPUT_DIRECTORY}" ABSOLUTE
                           BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  file(MAKE_DIRECTORY "${directory}")

  # The outputs, as fab-cfg names them. The list file is the build's (see
  # fab-set-run.cmake); at the first configure, fab-cfg writes it. A settings
  # file that ends the run still names the files its failed run leaves, and
  # the build then fails and tells why.
  get_target_property(fab_cfg fab-set::fab-cfg LOCATION)
  get_target_property(fab_set fab-set::fab-set LOCATION)
  # Named by the settings and the directory too, so that another SETTINGS
  # for the target starts a list of its own.
  string(MD5 key "${settings}|${directory}")
  string(SUBSTRING "${key}" 0 8 key)
  set(list "${CMAKE_CURRENT_BINARY_DIR}/${target}-${key}.fab-set-outputs")
  if(NOT EXISTS "${list}")
    execute_process(COMMAND "${fab_cfg}" outputs "${settings}" WORKING_DIRECTORY "${directory}"
                    OUTPUT_VARIABLE names ERROR_VARIABLE why RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(WARNING "fab_set_compile(${target}): fab-set stops on ${settings} (status "
                      "${status}): ${why}")
    endif()
    file(WRITE "${list}" "${names}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${list}")
  file(STRINGS "${list}" names)
  set(outputs "")
  foreach(name IN LISTS names)
    list(APPEND outputs "${directory}/${name}")
  endforeach()

  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}.fab-set-stamp")
  add_custom_command(OUTPUT "${stamp}"
    BYPRODUCTS ${outputs}
    COMMAND "${CMAKE_COMMAND}" "-DFAB_SET=${fab_set}" "-DFAB_CFG=${fab_cfg}"
            "-DSETTINGS=${settings}" "-DDIRECTORY=${directory}" "-DSTAMP=${stamp}"
            "-DOUTPUT_LIST=${list}" "-DWARNINGS=${warnings}"
            -P "${FAB_SET_CMAKE_DIR}/fab-set-run.cmake"
    DEPENDS "${settings}" fab-set::fab-set
    COMMENT "fab-set ${arg_SETTINGS}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${stamp}")
  if(NOT CMAKE_GENERATOR MATCHES "Ninja")
    # make knows only the stamp as the rule's output: an output deleted by
    # hand removes the stamp first. (ninja knows every output.)
    add_custom_target(${target}-outputs-present
      COMMAND "${CMAKE_COMMAND}" "-DSTAMP=${stamp}" "-DOUTPUTS=${outputs}"
              -P "${FAB_SET_CMAKE_DIR}/fab-set-outputs-present.cmake"
      VERBATIM)
    add_dependencies(${target} ${target}-outputs-present)
  endif()
  set_target_properties(${target} PROPERTIES FAB_SET_OUTPUTS "${outputs}")
endfunction()
