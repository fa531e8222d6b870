# Fixtures: libpng and libjpeg write the images the decoder reads.
target_link_libraries(${VANTREL_TEST_TARGET} PRIVATE png jpeg)
