# Benchmarks (bench/run prints their figures; they never fail a test).
option(ZURAR_BENCH "Build the benchmark helpers in bench/" ON)
if(ZURAR_BENCH)
  add_subdirectory(${CMAKE_SOURCE_DIR}/bench ${CMAKE_BINARY_DIR}/bench)
endif()
