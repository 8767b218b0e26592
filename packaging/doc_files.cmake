# Build step of the installed documents, run as
#   cmake -DMODE=readme|gzip -DINPUT=... -DOUTPUT=... -P doc_files.cmake
# readme: the README with its pictures where they are installed (pictures/
#         beside it rather than docs/pictures/ of the sources);
# gzip:   the file compressed the way Debian installs manual pages and
#         changelogs (best compression, no name or time stamp inside, so the
#         same input gives the same bytes).
if(MODE STREQUAL "readme")
  file(READ ${INPUT} text)
  string(REPLACE "](docs/pictures/" "](pictures/" text "${text}")
  file(WRITE ${OUTPUT} "${text}")
elseif(MODE STREQUAL "gzip")
  find_program(GZIP_EXECUTABLE gzip REQUIRED)
  execute_process(COMMAND ${GZIP_EXECUTABLE} -9 -n -c ${INPUT} OUTPUT_FILE ${OUTPUT}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${INPUT}: ${status}")
  endif()
else()
  message(FATAL_ERROR "doc_files.cmake: MODE readme or gzip")
endif()
