# vqd_check_fx3_image(FILE): the FX3 image is embedded and sent to the display as stored, so its
# size is all there is to check, and it is checked before anything is built from it. An empty
# image would make an updater that reports success while writing nothing; one beyond the FX3's
# 16 MiB flash, an updater that always fails. Another size than a release image's is allowed
# but warned of. The same rules hold in vqd-image-tool verify-embedded.
#
# Also runs as a script: cmake -DVQD_FX3_IMAGE=FILE -P check_fx3_image.cmake
set(VQD_RELEASE_FX3_IMAGE_SIZE 151660)
set(VQD_FX3_FLASH_SIZE 16777216)

function(vqd_check_fx3_image file)
  if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
    message(FATAL_ERROR "VQD_FX3_IMAGE: no such file: ${file}")
  endif()
  file(SIZE "${file}" size)
  if(size EQUAL 0)
    message(FATAL_ERROR "VQD_FX3_IMAGE: ${file} is empty; "
                        "an updater carrying it would write nothing and report success")
  elseif(size GREATER VQD_FX3_FLASH_SIZE)
    message(FATAL_ERROR "VQD_FX3_IMAGE: ${file} has ${size} bytes, "
                        "more than the FX3's flash of ${VQD_FX3_FLASH_SIZE} bytes holds")
  elseif(NOT size EQUAL VQD_RELEASE_FX3_IMAGE_SIZE)
    message(WARNING "VQD_FX3_IMAGE: ${file} has ${size} bytes; "
                    "the FX3 images of the display's releases have ${VQD_RELEASE_FX3_IMAGE_SIZE}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  vqd_check_fx3_image("${VQD_FX3_IMAGE}")
endif()
