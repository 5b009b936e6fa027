# Renders one manual page at build time:
#   cmake -DSCDOC=... -DGZIP=... -DVERSION=... -DSOURCE=page.1.scd -DOUTPUT=DIR/page.1 -P ManPage.cmake
# writes DIR/page.1 (roff, @PROJECT_VERSION@ replaced by VERSION) and
# DIR/page.1.gz (compressed as Debian installs manual pages: best
# compression, no name or time stamp).
foreach(var SCDOC GZIP VERSION SOURCE OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ManPage.cmake: ${var} is not set")
  endif()
endforeach()

set(PROJECT_VERSION "${VERSION}")
file(READ "${SOURCE}" text)
string(CONFIGURE "${text}" text @ONLY)
file(WRITE "${OUTPUT}.scd" "${text}")
execute_process(COMMAND "${SCDOC}"
  INPUT_FILE "${OUTPUT}.scd"
  OUTPUT_FILE "${OUTPUT}"
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "scdoc could not render ${SOURCE}: ${errors}")
endif()
execute_process(COMMAND "${GZIP}" -9 -n -k -f "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip could not compress ${OUTPUT}")
endif()
