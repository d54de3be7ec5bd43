# Editions are a build concern: one set of sources, and for each edition one image file,
# one label and the firmware version the image holds. add_updater_edition(<name> IMAGE <file>
# LABEL <text> VERSION <x.y>) makes the object library edition_<name>, which gives
# firmware::image(), firmware::editionLabel(), firmware::editionName(),
# firmware::editionVersion() and firmware::imageSha256() to whatever program links it.

set(UPDATER_IMAGE_SIZE 130048)

# Stops the configure step unless FILE is an image of exactly the right size.
function(updater_check_image file)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "Firmware image ${file} does not exist (size 0 bytes); "
                        "an edition needs exactly ${UPDATER_IMAGE_SIZE} bytes.")
  endif()
  file(SIZE "${file}" size)
  if(NOT size EQUAL UPDATER_IMAGE_SIZE)
    message(FATAL_ERROR "Firmware image ${file} is ${size} bytes; "
                        "an edition needs exactly ${UPDATER_IMAGE_SIZE} bytes.")
  endif()
endfunction()

# The image for an edition: the given file, or a generated development sample.
function(updater_resolve_image out_var given name)
  if(given)
    get_filename_component(path "${given}" ABSOLUTE)
  else()
    set(path "${CMAKE_BINARY_DIR}/firmware/sample-${name}-image.bin")
    if(NOT EXISTS "${path}")
      find_program(PERL_PROGRAM perl REQUIRED)
      file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/firmware")
      execute_process(
        COMMAND ${PERL_PROGRAM} "${PROJECT_SOURCE_DIR}/firmware/make-sample-image.pl"
                "development sample ${name}" "${path}"
        RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "Could not generate the sample image ${path}")
      endif()
    endif()
    message(STATUS "Edition ${name}: development sample image ${path}")
  endif()
  updater_check_image("${path}")
  set(${out_var} "${path}" PARENT_SCOPE)
endfunction()

function(add_updater_edition name)
  cmake_parse_arguments(ED "" "IMAGE;LABEL;VERSION" "" ${ARGN})
  updater_check_image("${ED_IMAGE}")
  # The version a device must name after its update is the one the operator reads on the
  # label: the two cannot drift apart.
  string(FIND "${ED_LABEL}" ":${ED_VERSION}" version_at)
  if(NOT ED_VERSION OR version_at EQUAL -1)
    message(FATAL_ERROR "Edition ${name}: the label \"${ED_LABEL}\" does not name the version "
                        "\"${ED_VERSION}\" after its colon.")
  endif()
  # Hashed when the build is configured, and configured again when the image changes.
  file(SHA256 "${ED_IMAGE}" image_sha256)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ED_IMAGE}")
  set(gen "${CMAKE_BINARY_DIR}/firmware/${name}")
  file(MAKE_DIRECTORY "${gen}")
  set(label_escaped "${ED_LABEL}")
  string(REPLACE "\\" "\\\\" label_escaped "${label_escaped}")
  string(REPLACE "\"" "\\\"" label_escaped "${label_escaped}")
  file(CONFIGURE OUTPUT "${gen}/edition_label.cpp" CONTENT
"// Generated for the edition ${name}; do not edit.
#include \"firmware/firmware_image.h\"

namespace firmware {
const char* editionLabel() { return \"@label_escaped@\"; }
const char* editionName() { return \"${name}\"; }
const char* editionVersion() { return \"${ED_VERSION}\"; }
const char* imageSha256() { return \"${image_sha256}\"; }
}  // namespace firmware
" @ONLY)
  set(sources "${gen}/edition_label.cpp")
  if(WIN32)
    file(CONFIGURE OUTPUT "${gen}/image.rc" CONTENT
"LANGUAGE 0x19, 0x01
STREAM0 100 \"${ED_IMAGE}\"
" @ONLY)
    list(APPEND sources "${gen}/image.rc" "${PROJECT_SOURCE_DIR}/firmware/image_resource_win32.cpp")
    set_source_files_properties("${gen}/image.rc" PROPERTIES OBJECT_DEPENDS "${ED_IMAGE}")
  else()
    add_custom_command(
      OUTPUT "${gen}/image_data.cpp"
      COMMAND ${CMAKE_COMMAND} -DIMAGE=${ED_IMAGE} -DOUTPUT=${gen}/image_data.cpp
              -P "${PROJECT_SOURCE_DIR}/firmware/embed-image.cmake"
      DEPENDS "${ED_IMAGE}" "${PROJECT_SOURCE_DIR}/firmware/embed-image.cmake"
      COMMENT "Embedding the ${name} image")
    list(APPEND sources "${gen}/image_data.cpp")
  endif()
  add_library(edition_${name} OBJECT ${sources})
  target_include_directories(edition_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  set_property(TARGET edition_${name} PROPERTY UPDATER_IMAGE "${ED_IMAGE}")
  set_property(TARGET edition_${name} PROPERTY UPDATER_LABEL "${ED_LABEL}")
endfunction()
