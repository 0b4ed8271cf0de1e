# Installation and packages: the .deb (cpack -G DEB) on Linux, a zip
# (cpack -G ZIP) for Windows.

set(FAB_SET_MAINTAINER "fab-set maintainers <fab-set@example.org>"
    CACHE STRING "Maintainer named in the Debian package")
set(CPACK_PACKAGE_NAME fab-set)
set(CPACK_PACKAGE_VENDOR "the fab-set authors")
set(CPACK_PACKAGE_CONTACT "${FAB_SET_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "compile a settings file into a modular project's configuration")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")

if(WIN32)
  # The zip holds the two programs, the README and the licence, side by side.
  install(FILES README.md LICENSE DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "fab-set-${PROJECT_VERSION}-windows-x86_64")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_STRIP_FILES ON)
  include(CPack)
  return()
endif()

# The licence goes in as Debian's machine-readable copyright file (below).
install(FILES README.md examples/Settings.txt DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Files Debian wants compressed, made when CMake configures: the man pages,
# and the package's changelog, made from CHANGELOG.md.
find_program(FAB_SET_GZIP gzip)
set(FAB_SET_DEBIAN_DIR ${PROJECT_BINARY_DIR}/debian)
file(MAKE_DIRECTORY ${FAB_SET_DEBIAN_DIR})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/LICENSE
             ${PROJECT_SOURCE_DIR}/doc/fab-set.1 ${PROJECT_SOURCE_DIR}/doc/fab-cfg.1)

# Writes `source` compressed (gzip -9n: no name, no time, the same bytes
# every time) to `target`.
function(fab_set_gzip source target)
  execute_process(COMMAND ${FAB_SET_GZIP} -9n -c ${source} OUTPUT_FILE ${target}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot compress ${source}")
  endif()
endfunction()

# The day of the week of an ISO date, as RFC 2822 writes it (Sakamoto's rule).
function(fab_set_rfc2822_date iso out)
  string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" parts "${iso}")
  set(year ${CMAKE_MATCH_1})
  math(EXPR month "${CMAKE_MATCH_2}")
  math(EXPR day "${CMAKE_MATCH_3}")
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  set(y ${year})
  if(month LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
  set(days Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET days ${weekday} dayName)
  list(GET months ${index} monthName)
  set(${out} "${dayName}, ${CMAKE_MATCH_3} ${monthName} ${year} 12:00:00 +0000" PARENT_SCOPE)
endfunction()

# Appends one changelog item to `text`, wrapped at 76 columns.
function(fab_set_append_item text item)
  string(REGEX MATCHALL "[^ ]+" words "${item}")
  set(line "  *")
  set(result "${${text}}")
  foreach(word IN LISTS words)
    string(LENGTH "${line} ${word}" width)
    if(width GREATER 76)
      string(APPEND result "${line}\n")
      set(line "   ")
    endif()
    string(APPEND line " ${word}")
  endforeach()
  string(APPEND result "${line}\n")
  set(${text} "${result}" PARENT_SCOPE)
endfunction()

# CHANGELOG.md in the form of a Debian changelog. A ";" would split CMake's
# lists: it stands aside while the text is taken apart.
file(READ ${PROJECT_SOURCE_DIR}/CHANGELOG.md changelog_text)
string(REPLACE ";" "@SEMICOLON@" changelog_text "${changelog_text}")
string(REPLACE "\n" ";" changelog_lines "${changelog_text}")
set(debian_changelog "")
set(entry_date "")
set(item "")
macro(fab_set_close_item)
  if(NOT item STREQUAL "")
    fab_set_append_item(debian_changelog "${item}")
    set(item "")
  endif()
endmacro()
macro(fab_set_close_entry)
  fab_set_close_item()
  if(NOT entry_date STREQUAL "")
    fab_set_rfc2822_date(${entry_date} stamp)
    string(APPEND debian_changelog "\n -- ${FAB_SET_MAINTAINER}  ${stamp}\n\n")
  endif()
endmacro()
foreach(line IN LISTS changelog_lines)
  if(line MATCHES "^## ([0-9.]+) - ([0-9-]+)$")
    fab_set_close_entry()
    set(entry_date ${CMAKE_MATCH_2})
    string(APPEND debian_changelog "fab-set (${CMAKE_MATCH_1}) unstable; urgency=medium\n\n")
  elseif(entry_date AND line MATCHES "^- (.*)$")
    fab_set_close_item()
    set(item "${CMAKE_MATCH_1}")
  elseif(entry_date AND line MATCHES "^  +(.*)$")
    string(APPEND item " ${CMAKE_MATCH_1}")
  endif()
endforeach()
fab_set_close_entry()
string(REGEX REPLACE "\n\n$" "\n" debian_changelog "${debian_changelog}")
string(REPLACE "@SEMICOLON@" ";" debian_changelog "${debian_changelog}")
file(WRITE ${FAB_SET_DEBIAN_DIR}/changelog "${debian_changelog}")

# LICENSE as a machine-readable copyright file.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
set(license_text "")
set(in_terms FALSE)
foreach(line IN LISTS license_lines)
  if(line MATCHES "^Permission is hereby granted")
    set(in_terms TRUE)
  endif()
  if(in_terms)
    if(line STREQUAL "")
      string(APPEND license_text " .\n")
    else()
      string(APPEND license_text " ${line}\n")
    endif()
  endif()
endforeach()
file(WRITE ${FAB_SET_DEBIAN_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: fab-set
Upstream-Contact: ${FAB_SET_MAINTAINER}

Files: *
Copyright: 2026 the fab-set authors
License: Expat
${license_text}")

if(FAB_SET_GZIP)
  fab_set_gzip(${FAB_SET_DEBIAN_DIR}/changelog ${FAB_SET_DEBIAN_DIR}/changelog.gz)
  set(pages fab-set)
  if(FAB_SET_WITH_CFG)
    list(APPEND pages fab-cfg)
  endif()
  foreach(page IN LISTS pages)
    fab_set_gzip(${PROJECT_SOURCE_DIR}/doc/${page}.1 ${FAB_SET_DEBIAN_DIR}/${page}.1.gz)
    install(FILES ${FAB_SET_DEBIAN_DIR}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
else()
  install(FILES doc/fab-set.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  if(FAB_SET_WITH_CFG)
    install(FILES doc/fab-cfg.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endif()

install(FILES ${FAB_SET_DEBIAN_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# fab-set and fab-cfg are linked static and position independent on purpose
# (they resolve no names and load nothing, and so start in half the time);
# lintian takes such a binary for a shared library without its
# prerequisites.
set(overrides "")
if(FAB_SET_HAS_STATIC_PIE)
  string(APPEND overrides "fab-set: shared-library-lacks-prerequisites [usr/bin/fab-set]\n")
  if(FAB_SET_WITH_CFG)
    string(APPEND overrides "fab-set: shared-library-lacks-prerequisites [usr/bin/fab-cfg]\n")
  endif()
endif()
# The VS Code extension's sources keep their README and licence in their own
# folder, where its packager (vsce) takes them from; the package's
# copyright file holds the licence too. The linker pools the strings of
# fab-cfg's messages end to end, and lintian reads "does not" cut there as a
# misspelling.
if(FAB_SET_WITH_CFG)
  foreach(file LICENSE README.md)
    string(APPEND overrides "fab-set: package-contains-documentation-outside-usr-share-doc "
                            "[usr/share/fab-set/editors/vscode/${file}]\n")
  endforeach()
  string(APPEND overrides
         "fab-set: extra-license-file [usr/share/fab-set/editors/vscode/LICENSE]\n"
         "fab-set: spelling-error-in-binary nott not [usr/bin/fab-cfg]\n")
endif()
if(NOT overrides STREQUAL "")
  file(WRITE ${FAB_SET_DEBIAN_DIR}/lintian-overrides "${overrides}")
  install(FILES ${FAB_SET_DEBIAN_DIR}/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME fab-set)
endif()
if(FAB_SET_GZIP)
  install(FILES ${FAB_SET_DEBIAN_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# The Debian package, with its binaries stripped as Debian strips them.
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${FAB_SET_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_DESCRIPTION
    "fab-set reads a plain-text settings file and writes the include file\n\
fab9021.inc and one binary record file per enabled module, such as\n\
FAB0001.CFG, for a modular project written in a PostScript-syntax\n\
language. It is silent by design and reports failures by its exit\n\
status alone, for unattended use in build scripts. Its companion\n\
fab-cfg tells why a run stops, in the form of a compiler's messages or\n\
as JSON, names the files a run creates, and shows what CFG files hold.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
find_program(FAB_SET_STRIP NAMES strip)
set(CPACK_STRIP_FILES OFF)
if(FAB_SET_STRIP)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/strip_package.cmake.in
                 ${PROJECT_BINARY_DIR}/strip_package.cmake @ONLY)
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/strip_package.cmake)
endif()
include(CPack)
