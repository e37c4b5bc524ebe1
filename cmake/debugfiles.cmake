# Windows: a .debug file beside a binary in the build tree, linked to it by
# its debuglink and installed only as the component "dbg" (the -dbg zip);
# what is installed otherwise is stripped. Linux: nothing here, CPack splits
# the debug package. Called in the folder that makes the target.
function(xwd_debug_file target)
  if(NOT WIN32)
    return()
  endif()
  find_program(XWD_OBJCOPY NAMES i686-w64-mingw32-objcopy REQUIRED)
  # objcopy stamps the PE files it writes with SOURCE_DATE_EPOCH, else the
  # time: 0, as the link left it, whatever the build's date.
  set(objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${XWD_OBJCOPY})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${objcopy} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
    COMMAND ${objcopy} --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug $<TARGET_FILE:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    VERBATIM)
  install(FILES $<TARGET_FILE:${target}>.debug DESTINATION . COMPONENT dbg EXCLUDE_FROM_ALL)
endfunction()
