# Fuzzing. The checks in fuzz/ (everything but the fuzz targets themselves)
# form a library that the corpus replay tests use in every build. With
# -DZURAR_FUZZ=ON (clang only) the whole program is built with libFuzzer's
# coverage and AddressSanitizer + UndefinedBehaviorSanitizer, and each
# fuzz/target_NAME.cpp becomes the fuzzer fuzz_NAME; its corpus is
# fuzz/corpus/NAME. scripts/fuzz runs them.
option(ZURAR_FUZZ "Build the libFuzzer targets (clang)" OFF)

file(GLOB ZURAR_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*.cpp)
set(ZURAR_FUZZ_TARGET_SOURCES ${ZURAR_FUZZ_SOURCES})
list(FILTER ZURAR_FUZZ_SOURCES EXCLUDE REGEX "/target_[^/]*\\.cpp$")
list(FILTER ZURAR_FUZZ_TARGET_SOURCES INCLUDE REGEX "/target_[^/]*\\.cpp$")

add_library(zurar_fuzz_checks STATIC ${ZURAR_FUZZ_SOURCES})
target_link_libraries(zurar_fuzz_checks PUBLIC ${ZURAR_LAYER_LIBRARIES} zurar_test_doubles)
# The checks and their users (fuzzers, tests) see every folder of the tree.
target_include_directories(zurar_fuzz_checks PUBLIC ${CMAKE_SOURCE_DIR})

if(ZURAR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZURAR_FUZZ needs clang (CXX=clang++)")
  endif()
  set(zurar_fuzz_flags -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
  foreach(lib ${ZURAR_LAYER_LIBRARIES})
    target_compile_options(${lib} PRIVATE ${zurar_fuzz_flags})
    target_link_options(${lib} INTERFACE -fsanitize=address,undefined)
    # A link check links its layer's archive as a file, not as the target.
    string(REPLACE "zurar_" "zurar_link_check_" check ${lib})
    target_link_options(${check} PRIVATE -fsanitize=address,undefined)
  endforeach()
  target_compile_options(zurar_fuzz_checks PRIVATE ${zurar_fuzz_flags})
  # Every fuzzer, for the builds that make them all.
  add_custom_target(zurar_fuzzers)
  foreach(src ${ZURAR_FUZZ_TARGET_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    string(REGEX REPLACE "^target_" "fuzz_" name ${name})
    add_executable(${name} ${src})
    target_compile_options(${name} PRIVATE ${zurar_fuzz_flags})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name} PRIVATE zurar_fuzz_checks)
    add_dependencies(zurar_fuzzers ${name})
  endforeach()
endif()
