# What a release carries: version resources, install layout, debug files and
# the Debian package. Included once the shipped targets exist.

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
    configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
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
    ${CMAKE_SOURCE_DIR}/host/xwdhost/kinds.def)
  file(STRINGS host/xwdhost/kinds.def xwd_writes REGEX "^XWD_WRITES\\(")
  file(STRINGS host/xwdhost/kinds.def xwd_reads REGEX "^XWD_READS\\(")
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
  configure_file(docs/xwdhost.1.in ${CMAKE_BINARY_DIR}/xwdhost.1 @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/xwdhost.1 DESTINATION share/man/man1)
  install(FILES host/xwdhost/completion/xwdhost.bash
    DESTINATION share/bash-completion/completions RENAME xwdhost)
endif()
install(FILES include/xwdfilter.h DESTINATION include)
install(FILES README.md CHANGELOG.md LICENSE DESTINATION ${XWD_INSTALL_DOCDIR})
install(FILES examples/xwd2ppm.c examples/ppm2xwd.c examples/hostkit.h
  DESTINATION ${XWD_INSTALL_DOCDIR}/examples)
if(EXISTS ${CMAKE_SOURCE_DIR}/docs/host-guide.md)
  install(FILES docs/host-guide.md DESTINATION ${XWD_INSTALL_DOCDIR})
endif()
install(DIRECTORY notices DESTINATION ${XWD_INSTALL_DOCDIR})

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
  set(CPACK_PACKAGE_CONTACT "xwdfilter authors <xwdfilter@localhost>")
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
