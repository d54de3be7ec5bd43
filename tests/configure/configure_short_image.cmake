# Configures the project with a guard image of 130047 bytes and expects the configure step
# to fail with a message naming the file and its size.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(image "${WORK_DIR}/short.bin")
execute_process(COMMAND perl -e "print qq(\\x11) x 130047" OUTPUT_FILE "${image}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not write ${image}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}/build"
          -DGUARD_IMAGE=${image} -DUPDATER_BUILD_TESTS=OFF -DUPDATER_BUILD_QT=OFF
          -DUPDATER_BUILD_BENCH=OFF
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "configure accepted a 130047-byte image")
endif()
string(REGEX REPLACE "[ \t\r\n]+" " " err "${err}")
if(NOT err MATCHES "Firmware image ${image} is 130047 bytes")
  message(FATAL_ERROR "configure failed without naming the image and its size:\n${err}")
endif()
message(STATUS "rejected as expected")
