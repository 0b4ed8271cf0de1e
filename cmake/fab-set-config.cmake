# fab-set's CMake package. find_package(fab-set) gives the imported targets
# fab-set::fab-set and fab-set::fab-cfg, and fab_set_compile():
#
#   fab_set_compile(<target> SETTINGS <file> [OUTPUT_DIRECTORY <dir>])
#
# adds <target>, built by default, which runs fab-set on <file> (relative to
# the current source directory) in <dir> (relative to the current binary
# directory, which is the default) whenever the settings file changes. The
# outputs are declared (fab-cfg outputs names them when CMake configures) and
# listed in the target's FAB_SET_OUTPUTS property; the settings file
# re-configures the project when it changes, so a new module is a new output.
# fab-set leaves unchanged outputs untouched, so a stamp file marks the run.
include("${CMAKE_CURRENT_LIST_DIR}/fab-set-targets.cmake")

function(fab_set_compile target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SETTINGS;OUTPUT_DIRECTORY" "")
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

  # The outputs, as fab-cfg names them; a settings file that ends the run
  # still names the files its failed run leaves, and the build then fails.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${settings}")
  get_target_property(fab_cfg fab-set::fab-cfg LOCATION)
  execute_process(COMMAND "${fab_cfg}" outputs "${settings}"
                  OUTPUT_VARIABLE names ERROR_VARIABLE why RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(WARNING "fab_set_compile(${target}): fab-set stops on ${settings} (status ${status}): "
                    "${why}")
  endif()
  string(REGEX REPLACE "\n$" "" names "${names}")
  string(REPLACE "\n" ";" names "${names}")
  set(outputs "")
  foreach(name IN LISTS names)
    list(APPEND outputs "${directory}/${name}")
  endforeach()

  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}.fab-set-stamp")
  add_custom_command(OUTPUT "${stamp}"
    BYPRODUCTS ${outputs}
    COMMAND fab-set::fab-set "${settings}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
    WORKING_DIRECTORY "${directory}"
    DEPENDS "${settings}" fab-set::fab-set
    COMMENT "fab-set ${arg_SETTINGS}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${stamp}")
  set_target_properties(${target} PROPERTIES FAB_SET_OUTPUTS "${outputs}")
endfunction()
