# The first game loads the store channel's library (the signed fake channel,
# built as for the channel tests) from a package server the case runs.
include(${CMAKE_CURRENT_LIST_DIR}/../script/channel_loader_test.cmake)
