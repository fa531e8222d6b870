# The store channel's signed library: a fake channel built as a loadable
# module; the signing tool (tools/channel-sign) is built with the program.
if(NOT TARGET vantrel_fake_channel)
  add_library(vantrel_fake_channel MODULE ${PROJECT_SOURCE_DIR}/tests/script/fake_channel/fake_channel.cpp)
  target_include_directories(vantrel_fake_channel PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(vantrel_fake_channel PRIVATE FAKE_CHANNEL_TAG="fake-channel-1")
endif()
add_dependencies(${VANTREL_TEST_TARGET} vantrel_fake_channel vantrel_channel_sign)
target_sources(${VANTREL_TEST_TARGET} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/channel_paths.cpp)
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/channel_paths.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "VANTREL_FAKE_CHANNEL=\"$<TARGET_FILE:vantrel_fake_channel>\";VANTREL_CHANNEL_SIGN=\"$<TARGET_FILE:vantrel_channel_sign>\"")
pkg_check_modules(VANTREL_TEST_SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(${VANTREL_TEST_TARGET} PRIVATE PkgConfig::VANTREL_TEST_SODIUM ${CMAKE_DL_LIBS})
