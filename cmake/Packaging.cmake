# Installation and packages.
#
#   cmake --install BUILD [--prefix PREFIX]      (DESTDIR is honoured)
#   cd BUILD && cpack                             (.deb, or .zip from MinGW)
#
# On Unix-like hosts the tool goes to bin/, its manual page to
# share/man/man1/ and the licence and change log to share/doc/d88unpack/.
# A Windows build installs d88unpack.exe, README.md and LICENSE side by side
# (the README's pages and the JSON schema in doc/), which is what its zip
# holds.
include(GNUInstallDirs)

set(D88UNPACK_MAINTAINER "The d88unpack developers <d88unpack@example.org>"
    CACHE STRING "Maintainer named in the Debian package and its change log")
set(D88UNPACK_SUMMARY "unpack the files on the floppy-disk images of a D88 file")

set(pkg_dir ${PROJECT_BINARY_DIR}/packaging)

# The manual page carries the project version.
configure_file(${PROJECT_SOURCE_DIR}/man/d88unpack.1 ${pkg_dir}/d88unpack.1 @ONLY)

# Packages want their manual page and change log compressed, without a name
# or time stamp in the gzip header so that equal sources give equal packages.
find_program(D88UNPACK_GZIP gzip)
mark_as_advanced(D88UNPACK_GZIP)
function(d88unpack_gzip source result)
  if(D88UNPACK_GZIP)
    execute_process(COMMAND ${D88UNPACK_GZIP} -9 -n -c ${source} OUTPUT_FILE ${source}.gz
                    RESULT_VARIABLE rc)
    if(rc EQUAL 0)
      set(${result} ${source}.gz PARENT_SCOPE)
      return()
    endif()
  endif()
  set(${result} ${source} PARENT_SCOPE)
endfunction()

if(WIN32)
  install(TARGETS d88unpack RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
  # The pages that the README links to, and the schema of --json.
  install(FILES ${PROJECT_SOURCE_DIR}/doc/speed.md ${PROJECT_SOURCE_DIR}/doc/worst-cases.md
                ${PROJECT_SOURCE_DIR}/doc/testing.md ${PROJECT_SOURCE_DIR}/doc/d88unpack-json.schema.json
          DESTINATION doc)
else()
  install(TARGETS d88unpack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  d88unpack_gzip(${pkg_dir}/d88unpack.1 man_page)
  install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # The licence in the machine-readable form of a Debian copyright file:
  # the permission text of LICENSE, indented, with "." for empty lines.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  string(FIND "${licence}" "Permission is hereby granted" start)
  string(SUBSTRING "${licence}" ${start} -1 licence)
  string(STRIP "${licence}" licence)
  string(REGEX REPLACE "\n\n" "\n.\n" licence "${licence}")
  string(REGEX REPLACE "\n" "\n " licence "${licence}")
  file(WRITE ${pkg_dir}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: d88unpack
Upstream-Contact: ${D88UNPACK_MAINTAINER}

Files: *
Copyright: 2026 The d88unpack developers
License: Expat
 ${licence}
")

  # A native package's change log, in Debian's format. The date honours
  # SOURCE_DATE_EPOCH.
  string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  file(WRITE ${pkg_dir}/changelog
"d88unpack (${PROJECT_VERSION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}.

 -- ${D88UNPACK_MAINTAINER}  ${changelog_date}
")
  d88unpack_gzip(${pkg_dir}/changelog changelog)
  install(FILES ${pkg_dir}/copyright ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME d88unpack)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The d88unpack developers")
set(CPACK_PACKAGE_CONTACT "${D88UNPACK_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${D88UNPACK_SUMMARY}")
set(CPACK_PACKAGE_DESCRIPTION
"d88unpack walks every floppy-disk image held in a D88 disk-image file,
prints one listing line for each file in the image's directory (name,
track, sector and size) and copies each file out of the image, into a
numbered folder per image or straight into the working directory.

It reads disks whose track 0 holds a 48-entry directory in 256-byte
sectors and whose files are runs of 1024-byte clusters. Damaged and
truncated images are handled with care: unreadable disks are skipped,
missing bytes come out as zeros, and files that cannot be written are
reported.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${D88UNPACK_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # Strip the compiler's notes from the packaged tool too, as Debian's own
  # packages are; plain stripping keeps them.
  if(CMAKE_STRIP)
    file(WRITE ${pkg_dir}/strip_notes.cmake
"file(GLOB_RECURSE tools \"\${CPACK_TEMPORARY_DIRECTORY}/*/bin/d88unpack\")
if(NOT tools)
  message(FATAL_ERROR \"no bin/d88unpack below \${CPACK_TEMPORARY_DIRECTORY}\")
endif()
foreach(tool IN LISTS tools)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                          \"\${tool}\" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
")
    set(CPACK_PRE_BUILD_SCRIPTS ${pkg_dir}/strip_notes.cmake)
  endif()
endif()

include(CPack)
