# The store channel's signed library: a fake channel built as a loadable
# module, and the signing tool of tools/channel-sign.
if(NOT TARGET vantrel_fake_channel)
  add_library(vantrel_fake_channel MODULE ${PROJECT_SOURCE_DIR}/tests/script/fake_channel/fake_channel.cpp)
  target_include_directories(vantrel_fake_channel PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(vantrel_fake_channel PRIVATE FAKE_CHANNEL_TAG="fake-channel-1")
endif()
if(NOT TARGET vantrel_channel_sign)
  add_executable(vantrel_channel_sign ${PROJECT_SOURCE_DIR}/tools/channel-sign/channel_sign.cpp)
  target_link_libraries(vantrel_channel_sign PRIVATE vantrel_host)
endif()
add_dependencies(${VANTREL_TEST_TARGET} vantrel_fake_channel vantrel_channel_sign)
target_compile_definitions(${VANTREL_TEST_TARGET} PRIVATE
  VANTREL_FAKE_CHANNEL="$<TARGET_FILE:vantrel_fake_channel>"
  VANTREL_CHANNEL_SIGN="$<TARGET_FILE:vantrel_channel_sign>")
pkg_check_modules(VANTREL_TEST_SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(${VANTREL_TEST_TARGET} PRIVATE PkgConfig::VANTREL_TEST_SODIUM ${CMAKE_DL_LIBS})
