# xwd_fill(IN OUT): configure_file(IN OUT @ONLY), refused when IN names a
# variable that is not defined. configure_file puts nothing in its place,
# and a blank in a shipped document is seen by no build and no test.
# A function sees its caller's variables, so a caller's function-local
# ones count too.
function(xwd_fill _xwd_fill_in _xwd_fill_out)
  get_filename_component(_xwd_fill_path "${_xwd_fill_in}" ABSOLUTE)
  file(READ "${_xwd_fill_path}" _xwd_fill_text)
  # configure_file's own idea of a name: letters, digits and _ / . + -
  string(REGEX MATCHALL "@[A-Za-z0-9_/.+-]+@" _xwd_fill_names "${_xwd_fill_text}")
  list(REMOVE_DUPLICATES _xwd_fill_names)
  set(_xwd_fill_missing "")
  foreach(_xwd_fill_name IN LISTS _xwd_fill_names)
    string(REGEX REPLACE "^@(.*)@$" "\\1" _xwd_fill_var "${_xwd_fill_name}")
    if(NOT DEFINED "${_xwd_fill_var}")
      list(APPEND _xwd_fill_missing "${_xwd_fill_name}")
    endif()
  endforeach()
  if(_xwd_fill_missing)
    string(REPLACE ";" ", " _xwd_fill_missing "${_xwd_fill_missing}")
    file(RELATIVE_PATH _xwd_fill_shown "${CMAKE_SOURCE_DIR}" "${_xwd_fill_path}")
    if(_xwd_fill_shown MATCHES "^\\.\\./")
      set(_xwd_fill_shown "${_xwd_fill_path}")
    endif()
    message(FATAL_ERROR "${_xwd_fill_shown}: ${_xwd_fill_missing}: no such variable is defined; "
      "the filled-in file would have nothing there")
  endif()
  configure_file("${_xwd_fill_path}" "${_xwd_fill_out}" @ONLY)
endfunction()
