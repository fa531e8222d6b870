# The game object derives from the script host, so the shell sees the Lua core.
target_link_libraries(${VANTREL_TARGET} PUBLIC vantrel_luacore)
# The store channel (user_center): its application id and key, and the
# Ed25519 public key (64 hexadecimal digits) its downloaded library must be
# signed with. Values of the build configuration, never logged. Without a
# public key the channel's library is never loaded and the channel stays off.
set(VANTREL_CHANNEL_APP_ID "0" CACHE STRING "store channel application id (a number)")
set(VANTREL_CHANNEL_APP_KEY "" CACHE STRING "store channel application key (32 lower-case hex digits)")
set(VANTREL_CHANNEL_PUBLIC_KEY "" CACHE STRING "Ed25519 public key of the store channel's library (64 hex digits)")
set(VANTREL_CHANNEL_MIN_VERSION "1" CACHE STRING "lowest version of the store channel's library taken")
set(channel_public_key "${VANTREL_CHANNEL_PUBLIC_KEY}")
if(NOT channel_public_key AND VANTREL_TESTS)
  # A test build trusts a key of its own, made once in the build folder and
  # never committed, so the tests can sign their fake channel with it
  # (channel-test-seed.hex, read by tools/channel-sign).
  set(seed_file ${PROJECT_BINARY_DIR}/channel-test-seed.hex)
  set(public_file ${PROJECT_BINARY_DIR}/channel-test-public.hex)
  if(NOT EXISTS ${seed_file} OR NOT EXISTS ${public_file})
    find_program(VANTREL_OPENSSL openssl REQUIRED)
    set(der ${PROJECT_BINARY_DIR}/channel-test-key.der)
    execute_process(COMMAND ${VANTREL_OPENSSL} genpkey -algorithm ed25519 -outform DER -out ${der}
                    RESULT_VARIABLE rc1)
    execute_process(COMMAND ${VANTREL_OPENSSL} pkey -inform DER -in ${der} -pubout -outform DER
                    -out ${der}.pub RESULT_VARIABLE rc2)
    if(NOT rc1 EQUAL 0 OR NOT rc2 EQUAL 0)
      message(FATAL_ERROR "could not make the test build's channel signing key")
    endif()
    # The DER forms end in the 32-byte seed and the 32-byte public key.
    file(READ ${der} seed_hex HEX)
    file(READ ${der}.pub public_hex HEX)
    string(LENGTH "${seed_hex}" n)
    math(EXPR at "${n} - 64")
    string(SUBSTRING "${seed_hex}" ${at} 64 seed_hex)
    string(LENGTH "${public_hex}" n)
    math(EXPR at "${n} - 64")
    string(SUBSTRING "${public_hex}" ${at} 64 public_hex)
    file(WRITE ${seed_file} "${seed_hex}\n")
    file(CHMOD ${seed_file} PERMISSIONS OWNER_READ OWNER_WRITE)
    file(WRITE ${public_file} "${public_hex}\n")
    file(REMOVE ${der} ${der}.pub)
  endif()
  file(STRINGS ${public_file} channel_public_key LIMIT_COUNT 1)
endif()
set_property(SOURCE ${PROJECT_SOURCE_DIR}/shell/zor_store_channel_build.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  VANTREL_CHANNEL_APP_ID=${VANTREL_CHANNEL_APP_ID}
  VANTREL_CHANNEL_APP_KEY="${VANTREL_CHANNEL_APP_KEY}"
  VANTREL_CHANNEL_PUBLIC_KEY="${channel_public_key}"
  VANTREL_CHANNEL_MIN_VERSION=${VANTREL_CHANNEL_MIN_VERSION})
# The maker's signing tool for the channel's library (tools/channel-sign).
add_executable(vantrel_channel_sign ${PROJECT_SOURCE_DIR}/tools/channel-sign/channel_sign.cpp)
target_compile_options(vantrel_channel_sign PRIVATE ${VANTREL_WARNINGS})
target_link_libraries(vantrel_channel_sign PRIVATE vantrel_host)
