# libETC1 is the reference ETC1 decoder the tests compare with.
target_include_directories(${VANTREL_TEST_TARGET} PRIVATE /usr/include)
target_link_directories(${VANTREL_TEST_TARGET} PRIVATE /usr/lib/x86_64-linux-gnu/android)
target_link_libraries(${VANTREL_TEST_TARGET} PRIVATE ETC1)
set_target_properties(${VANTREL_TEST_TARGET} PROPERTIES BUILD_RPATH /usr/lib/x86_64-linux-gnu/android)
