# Version information for the Windows programs: Explorer's Details tab and the Windows API
# (GetFileVersionInfo) show the one version of project(), the product and its maker, and the
# edition's label as what the file is.
#
# updater_version_resource(<target> <edition>) adds the resource to the program <target>,
# which carries the image of edition_<edition>.

set(UPDATER_COMPANY "Quorvandell")
set(UPDATER_PRODUCT "Quorvandell firmware updater")
set(UPDATER_COPYRIGHT "© 2026 Quorvandell")

# A text as the inside of a resource script's string: a quote doubles, a backslash escapes.
function(updater_rc_string out_var text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\"\"" text "${text}")
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

function(updater_version_resource target edition)
  get_target_property(label edition_${edition} UPDATER_LABEL)
  if(NOT label)
    message(FATAL_ERROR "edition_${edition} has no label")
  endif()
  set(VI_TARGET ${target})
  # Four numbers, as the fixed part of the resource holds them; the missing ones are 0.
  set(numbers ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH}
      ${PROJECT_VERSION_TWEAK})
  list(LENGTH numbers count)
  while(count LESS 4)
    list(APPEND numbers 0)
    math(EXPR count "${count} + 1")
  endwhile()
  list(JOIN numbers "," VI_NUMBERS)
  updater_rc_string(VI_DESCRIPTION "${label}")
  updater_rc_string(VI_COMPANY "${UPDATER_COMPANY}")
  updater_rc_string(VI_PRODUCT "${UPDATER_PRODUCT}")
  updater_rc_string(VI_COPYRIGHT "${UPDATER_COPYRIGHT}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version_info.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
