# Writes a C++ source file that defines `const uint8_t SYMBOL[SIZE]` with the
# bytes of INPUT, which must be exactly SIZE bytes long. The declaration comes
# from HEADER. Run as: cmake -DINPUT=... -DOUTPUT=... -DSYMBOL=... -DSIZE=...
# -DHEADER=... -P embed_binary.cmake
foreach(var INPUT OUTPUT SYMBOL SIZE HEADER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_binary: ${var} is not set")
  endif()
endforeach()

file(SIZE ${INPUT} actual)
if(NOT actual EQUAL SIZE)
  message(FATAL_ERROR "embed_binary: ${INPUT} has ${actual} bytes, expected ${SIZE}")
endif()

file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes a line.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n  " bytes "${bytes}")

get_filename_component(name ${INPUT} NAME)
file(WRITE ${OUTPUT}.tmp
"// Generated from ${name} by the build; do not edit.\n"
"#include <cstdint>\n"
"\n"
"#include \"${HEADER}\"\n"
"\n"
"const uint8_t ${SYMBOL}[${SIZE}] = {\n"
"  ${bytes}\n"
"};\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
