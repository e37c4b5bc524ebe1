# What a release carries: version resources, install layout, debug files and
# the Debian package. Included once the shipped targets exist.
include(${CMAKE_CURRENT_LIST_DIR}/filled.cmake)

if(WIN32)
  enable_language(RC)
  # Each binary gets a version resource from the one project version.
  function(xwd_version_resource target description filetype)
    set(XWD_RC_DESCRIPTION "${description}")
    set(XWD_RC_FILETYPE ${filetype})
    set(XWD_RC_NAME ${target})
    get_target_property(prefix ${target} PREFIX)
    if(NOT prefix)
      set(prefix "")
    endif()
    if(filetype STREQUAL "VFT_DLL")
      set(XWD_RC_FILENAME "${prefix}${target}.dll")
    else()
      set(XWD_RC_FILENAME "${target}.exe")
    endif()
    set(rc ${CMAKE_BINARY_DIR}/version/${target}.rc)
    xwd_fill(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${rc})
    target_sources(${target} PRIVATE ${rc})
  endfunction()
  xwd_version_resource(xwdfilter "XWD file-format filter module" VFT_DLL)
  xwd_version_resource(vxcore "Core services stand-in for the XWD filter module" VFT_DLL)
  xwd_version_resource(xwdhost "XWD converter (command line)" VFT_APP)
endif()

# --- install layout ---------------------------------------------------------
# Windows: one folder, every binary beside the others (xwdhost and the module
# find each other there). Linux: the usual prefix tree.
if(WIN32)
  set(XWD_INSTALL_BINDIR .)
  set(XWD_INSTALL_LIBDIR .)
  set(XWD_INSTALL_DOCDIR .)
else()
  set(XWD_INSTALL_BINDIR bin)
  set(XWD_INSTALL_LIBDIR ${XWD_INSTALL_MODULEDIR})
  set(XWD_INSTALL_DOCDIR share/doc/xwdfilter)
endif()
install(TARGETS xwdhost RUNTIME DESTINATION ${XWD_INSTALL_BINDIR})
# The example hosts go beside the module, which they load from their own
# folder; their sources go with the documents.
if(WIN32)
  install(TARGETS xwdfilter vxcore xwd2ppm ppm2xwd RUNTIME DESTINATION ${XWD_INSTALL_LIBDIR})
else()
  install(TARGETS xwdfilter vxcore LIBRARY DESTINATION ${XWD_INSTALL_LIBDIR})
  install(TARGETS xwd2ppm ppm2xwd RUNTIME DESTINATION ${XWD_INSTALL_LIBDIR})
  # The man page's lists of kinds come from the command line's one list.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/host/xwdhost/base/kinds.def)
  file(STRINGS host/xwdhost/base/kinds.def xwd_writes REGEX "^XWD_WRITES\\(")
  file(STRINGS host/xwdhost/base/kinds.def xwd_reads REGEX "^XWD_READS\\(")
  list(TRANSFORM xwd_writes REPLACE "^XWD_WRITES\\(([a-z0-9]+),.*$" "\\1")
  list(TRANSFORM xwd_reads REPLACE "^XWD_READS\\(([A-Z0-9]+),.*$" "\\1")
  # TYPES as roff: ".BR a ,\n.B b\nor\n.BR c END" (PREFIX before each).
  function(xwd_man_list out prefix end)
    set(items ${ARGN})
    list(LENGTH items n)
    math(EXPR last "${n} - 1")
    math(EXPR second "${n} - 2")
    set(text "")
    foreach(i RANGE ${last})
      list(GET items ${i} item)
      if(i EQUAL last)
        if(end STREQUAL "")
          set(text "${text}or\n.B ${prefix}${item}")
        else()
          set(text "${text}or\n.BR ${prefix}${item} ${end}")
        endif()
      elseif(i EQUAL second)
        set(text "${text}.B ${prefix}${item}\n")
      else()
        set(text "${text}.BR ${prefix}${item} ,\n")
      endif()
    endforeach()
    set(${out} "${text}" PARENT_SCOPE)
  endfunction()
  xwd_man_list(XWD_MAN_LOAD_EXTENSIONS "." "." ${xwd_writes})
  xwd_man_list(XWD_MAN_LOAD_TYPES "" "" ${xwd_writes})
  list(POP_BACK xwd_reads xwd_last_read)
  string(REPLACE ";" ", " XWD_MAN_SAVE_READS "${xwd_reads}")
  set(XWD_MAN_SAVE_READS "${XWD_MAN_SAVE_READS} or ${xwd_last_read}")
  xwd_fill(docs/xwdhost.1.in ${CMAKE_BINARY_DIR}/xwdhost.1)
  install(FILES ${CMAKE_BINARY_DIR}/xwdhost.1.gz DESTINATION share/man/man1)
  install(FILES host/xwdhost/completion/xwdhost.bash
    DESTINATION share/bash-completion/completions RENAME xwdhost)
  # File managers' thumbnails: the freedesktop thumbnailer entry, and magic
  # that knows a dump without its extension (Debian's trigger on the MIME
  # packages folder rebuilds the database).
  install(FILES packaging/xwdfilter.thumbnailer DESTINATION share/thumbnailers)
  install(FILES packaging/xwdfilter-mime.xml DESTINATION share/mime/packages RENAME xwdfilter.xml)
endif()
install(FILES include/xwdfilter.h DESTINATION include)

# --- the release date -------------------------------------------------------
# Every date a release carries is the commit's: SOURCE_DATE_EPOCH if set,
# else the file the source tarball carries, else the commit in git.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(XWD_EPOCH $ENV{SOURCE_DATE_EPOCH})
elseif(EXISTS ${CMAKE_SOURCE_DIR}/.source-date-epoch)
  file(STRINGS ${CMAKE_SOURCE_DIR}/.source-date-epoch XWD_EPOCH LIMIT_COUNT 1)
else()
  execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE XWD_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "no release date: neither SOURCE_DATE_EPOCH, .source-date-epoch nor git")
  endif()
endif()
set(XWD_MAINTAINER "xwdfilter authors <xwdfilter@example.org>" CACHE STRING
  "The packages' Maintainer and the changelog's signature")

# The users' README (the developers' one stays with the sources) and the
# copyright file of what this package holds.
xwd_fill(docs/README.package.md ${CMAKE_BINARY_DIR}/README.package.md)
install(FILES ${CMAKE_BINARY_DIR}/README.package.md DESTINATION ${XWD_INSTALL_DOCDIR} RENAME README.md)
install(FILES CHANGELOG.md LICENSE DESTINATION ${XWD_INSTALL_DOCDIR})
if(WIN32)
  install(FILES packaging/copyright.win32 DESTINATION ${XWD_INSTALL_DOCDIR} RENAME copyright)
else()
  install(FILES packaging/copyright.deb DESTINATION ${XWD_INSTALL_DOCDIR} RENAME copyright)
endif()
file(GLOB XWD_EXAMPLE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/examples/*.c
  ${CMAKE_SOURCE_DIR}/examples/*.h)
install(FILES ${XWD_EXAMPLE_SOURCES} DESTINATION ${XWD_INSTALL_DOCDIR}/examples)
if(EXISTS ${CMAKE_SOURCE_DIR}/docs/host-guide.md)
  install(FILES docs/host-guide.md DESTINATION ${XWD_INSTALL_DOCDIR})
endif()
install(DIRECTORY notices DESTINATION ${XWD_INSTALL_DOCDIR})

# --- what a host links --------------------------------------------------------
if(WIN32)
  install(TARGETS vxcore ARCHIVE DESTINATION lib)
else()
  # The prefix is known only when installing (CPack installs into /usr).
  set(XWD_ARCHDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
  # The CMake package where a 64-bit configure looks too (it never looks in
  # lib/i386-linux-gnu/cmake), so that it meets the config's refusal rather
  # than find_package's "could not find".
  set(XWD_CMAKEDIR lib/cmake/xwdfilter)
  xwd_fill(packaging/xwdfilterConfig.cmake.in ${CMAKE_BINARY_DIR}/xwdfilterConfig.cmake)
  include(CMakePackageConfigHelpers)
  # ARCH_INDEPENDENT: the config itself refuses a 64-bit configure, with a
  # hint; the version file would refuse it first, and without one.
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/xwdfilterConfigVersion.cmake
    COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
  install(FILES ${CMAKE_BINARY_DIR}/xwdfilterConfig.cmake ${CMAKE_BINARY_DIR}/xwdfilterConfigVersion.cmake
    DESTINATION ${XWD_CMAKEDIR})
  set(XWD_PC_PREFIX @XWD_PC_PREFIX@)
  xwd_fill(packaging/xwdfilter.pc.in ${CMAKE_BINARY_DIR}/xwdfilter.pc.in)
  install(CODE "
    file(READ \"${CMAKE_BINARY_DIR}/xwdfilter.pc.in\" pc)
    string(REPLACE \"@XWD_PC_PREFIX@\" \"\${CMAKE_INSTALL_PREFIX}\" pc \"\${pc}\")
    file(WRITE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${XWD_ARCHDIR}/pkgconfig/xwdfilter.pc\" \"\${pc}\")
    message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${XWD_ARCHDIR}/pkgconfig/xwdfilter.pc\")")

  # Debian's changelog and compressed man page, dated by the release.
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
    COMMAND python3 ${CMAKE_SOURCE_DIR}/packaging/debian-changelog.py ${CMAKE_SOURCE_DIR}/CHANGELOG.md
      ${CMAKE_BINARY_DIR}/changelog ${PROJECT_VERSION} ${XWD_EPOCH} ${XWD_MAINTAINER}
    COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/changelog
    VERBATIM
    DEPENDS ${CMAKE_SOURCE_DIR}/CHANGELOG.md ${CMAKE_SOURCE_DIR}/packaging/debian-changelog.py)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/xwdhost.1.gz
    COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/xwdhost.1 > ${CMAKE_BINARY_DIR}/xwdhost.1.gz
    DEPENDS ${CMAKE_BINARY_DIR}/xwdhost.1)
  add_custom_target(package_documents ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz
    ${CMAKE_BINARY_DIR}/xwdhost.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${XWD_INSTALL_DOCDIR})
endif()

get_property(XWD_EXAMPLE_TARGETS DIRECTORY examples PROPERTY BUILDSYSTEM_TARGETS)
# What the release files are made of, and nothing else: a build of the
# release alone (the release check's second build) asks for this target.
add_custom_target(release_files)
add_dependencies(release_files ${XWD_EXAMPLE_TARGETS} xwdfilter vxcore xwdhost)
if(NOT WIN32)
  add_dependencies(release_files package_documents)
endif()

# --- reproducible binaries ----------------------------------------------------
# No build machine's folder in what ships (debug files included): the
# sources and the build tree get fixed names. Only the shipped targets:
# the tests find their data relative to their own sources. The host's
# libraries are shipped inside xwdhost.
set(XWD_SHIPPED_TARGETS xwdmodule xwdpure vxcore xwdfilter xwdhost ${XWD_HOST_LIBRARIES})
foreach(t IN LISTS XWD_SHIPPED_TARGETS XWD_EXAMPLE_TARGETS)
  # GCC tries the last map first: the build tree may lie inside the sources.
  target_compile_options(${t} PRIVATE
    -ffile-prefix-map=${CMAKE_SOURCE_DIR}=/usr/src/xwdfilter-${PROJECT_VERSION}
    -ffile-prefix-map=${CMAKE_BINARY_DIR}=/usr/src/xwdfilter-${PROJECT_VERSION}/build)
endforeach()

# Debug information apart from the shipped (stripped) binaries: see
# cmake/debugfiles.cmake (the Debian build leaves the split to CPack).
foreach(t IN ITEMS xwdfilter vxcore xwdhost)
  xwd_debug_file(${t})
endforeach()

# --- the Debian package (Linux build) ---------------------------------------
if(NOT WIN32)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME xwdfilter)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_VENDOR "the xwdfilter authors")
  set(CPACK_PACKAGE_CONTACT "${XWD_MAINTAINER}")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "XWD file-format filter module and converter (32-bit)")
  set(CPACK_PACKAGE_DESCRIPTION
    "A filter module that reads and writes X Window Dump (XWD) files for a host\n"
    "imaging toolkit, its stand-in core library and xwdhost, a command-line\n"
    "converter between XWD and PNG, BMP and the netpbm formats.")
  string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
  set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Strips the package's ELF files and puts their debug information into
  # a -dbgsym package.
  set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
  set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
  include(CPack)
endif()
