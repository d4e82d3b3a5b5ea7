# Runs the configure-time check of the FX3 image over files of telling sizes:
# cmake -DCHECK_SCRIPT=.../check_fx3_image.cmake -DWORK_DIR=DIR -P check_fx3_image_test.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(failures 0)

# expect_check(NAME SIZE ACCEPTED TEXT): an image of SIZE bytes is accepted (or refused) and the
# check's output holds TEXT.
function(expect_check name size accepted text)
  set(image "${WORK_DIR}/${name}.img")
  string(REPEAT "x" ${size} content)
  file(WRITE "${image}" "${content}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DVQD_FX3_IMAGE=${image} -P ${CHECK_SCRIPT}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(REMOVE "${image}")
  # CMake wraps its messages; the words matter, not where the lines break.
  string(REGEX REPLACE "[ \t\r\n]+" " " output "${out}${err}")
  string(STRIP "${output}" output)
  if(accepted AND NOT rc EQUAL 0)
    message(SEND_ERROR "${name}: refused, expected accepted:\n${output}")
  elseif(NOT accepted AND rc EQUAL 0)
    message(SEND_ERROR "${name}: accepted, expected refused:\n${output}")
  endif()
  if(text STREQUAL "")
    if(NOT output STREQUAL "")
      message(SEND_ERROR "${name}: expected no message, got:\n${output}")
    endif()
  else()
    string(FIND "${output}" "${text}" at)
    if(at EQUAL -1)
      message(SEND_ERROR "${name}: expected \"${text}\" in:\n${output}")
    endif()
  endif()
endfunction()

expect_check(release 151660 TRUE "")
expect_check(empty 0 FALSE "is empty")
expect_check(beyond_flash 16777217 FALSE "more than the FX3's flash")
expect_check(whole_flash 16777216 TRUE "the FX3 images of the display's releases have 151660")
expect_check(other_size 151661 TRUE "the FX3 images of the display's releases have 151660")

execute_process(COMMAND ${CMAKE_COMMAND} -DVQD_FX3_IMAGE=${WORK_DIR}/missing.img -P ${CHECK_SCRIPT}
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(rc EQUAL 0)
  message(SEND_ERROR "missing: accepted, expected refused")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
