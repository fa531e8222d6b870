# Extra CTest entries of the core tests (none yet; tests/CMakeLists.txt includes this file).
