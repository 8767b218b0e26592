# Test doubles (tests/doubles): disks and block stores that record what the
# program asked of them or fail where a test says. The tests and the fuzz
# checks link them; the program never does.
file(GLOB ZURAR_TEST_DOUBLES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/doubles/*.cpp)
add_library(zurar_test_doubles STATIC ${ZURAR_TEST_DOUBLES})
target_link_libraries(zurar_test_doubles PUBLIC zurar_machine)
target_include_directories(zurar_test_doubles PUBLIC ${CMAKE_SOURCE_DIR}/tests)
