# The stored master boot loader image `bootstrap`: app/bootstrap.asm is
# assembled with nasm into a 512-byte block, which is embedded in zurar_app
# as a generated source file.
find_program(NASM_EXECUTABLE nasm REQUIRED)

set(ZURAR_BOOTSTRAP_ASM ${CMAKE_SOURCE_DIR}/app/bootstrap.asm)
set(ZURAR_BOOTSTRAP_BIN ${CMAKE_BINARY_DIR}/generated/bootstrap.bin)
set(ZURAR_BOOTSTRAP_CPP ${CMAKE_BINARY_DIR}/generated/bootstrap.cpp)

add_custom_command(
  OUTPUT ${ZURAR_BOOTSTRAP_BIN}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${NASM_EXECUTABLE} -f bin -w+all -w+error -o ${ZURAR_BOOTSTRAP_BIN} ${ZURAR_BOOTSTRAP_ASM}
  DEPENDS ${ZURAR_BOOTSTRAP_ASM}
  COMMENT "Assembling the master boot loader"
  VERBATIM)

add_custom_command(
  OUTPUT ${ZURAR_BOOTSTRAP_CPP}
  COMMAND ${CMAKE_COMMAND}
          -DINPUT=${ZURAR_BOOTSTRAP_BIN} -DOUTPUT=${ZURAR_BOOTSTRAP_CPP}
          -DSYMBOL=bootstrap -DSIZE=512 -DHEADER=app/app.h
          -P ${CMAKE_SOURCE_DIR}/cmake/tools/embed_binary.cmake
  DEPENDS ${ZURAR_BOOTSTRAP_BIN} ${CMAKE_SOURCE_DIR}/cmake/tools/embed_binary.cmake
  COMMENT "Embedding the master boot loader"
  VERBATIM)

target_sources(zurar_app PRIVATE ${ZURAR_BOOTSTRAP_CPP})
