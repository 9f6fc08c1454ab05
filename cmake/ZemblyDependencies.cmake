# Third-party libraries, all from Debian's packages (scripts/deps.sh installs them).

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(OpenSSL 3 REQUIRED)

# Standalone Asio is header-only. Whether Asio 1.22 uses aligned_alloc depends on which header
# a file includes first, so frames allocated in one file would be freed the other way in
# another (AddressSanitizer: alloc-dealloc-mismatch); one choice for every file.
add_library(asio INTERFACE)
target_compile_definitions(asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED
                           ASIO_DISABLE_STD_ALIGNED_ALLOC)
target_link_libraries(asio INTERFACE Threads::Threads)
# g++ 12 wrongly reports Asio's coroutine frame allocator as mismatched new/delete.
target_compile_options(asio INTERFACE $<$<CXX_COMPILER_ID:GNU>:-Wno-mismatched-new-delete>)

# QUIC stack of the peer-to-peer transport: ngtcp2 with its GnuTLS crypto helper, GnuTLS,
# and nettle/hogweed for deriving Ed25519 public keys.
pkg_check_modules(NGTCP2 REQUIRED IMPORTED_TARGET libngtcp2)
pkg_check_modules(NGTCP2_CRYPTO_GNUTLS REQUIRED IMPORTED_TARGET libngtcp2_crypto_gnutls)
pkg_check_modules(GNUTLS REQUIRED IMPORTED_TARGET gnutls)
pkg_check_modules(HOGWEED REQUIRED IMPORTED_TARGET hogweed)
pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET nettle)

# uriparser: the one reading of a relay URL (P2P), RFC 3986.
find_package(uriparser 0.9 REQUIRED CONFIG)

# ICU: lossy UTF-8 decoding (the TCP relay's token frame) and grapheme clusters.
find_package(ICU REQUIRED COMPONENTS uc)

# The server build (ZEMBLY_APP=OFF) needs nothing more.
if(NOT ZEMBLY_APP)
    return()
endif()

# HTTP client (libcurl) of the detector, the model-server client and the relay list.
find_package(CURL REQUIRED)

# Debian's node-llhttp ships llhttp's C sources and header; they become a static library here.
set(LLHTTP_SOURCE_DIR /usr/share/llhttp)
set(LLHTTP_INCLUDE_DIR /usr/share/include/llhttp)
if(NOT EXISTS "${LLHTTP_SOURCE_DIR}/llhttp.c" OR NOT EXISTS "${LLHTTP_INCLUDE_DIR}/llhttp.h")
    message(FATAL_ERROR "llhttp sources not found; run scripts/deps.sh (package node-llhttp)")
endif()
add_library(llhttp STATIC "${LLHTTP_SOURCE_DIR}/api.c" "${LLHTTP_SOURCE_DIR}/http.c"
                          "${LLHTTP_SOURCE_DIR}/llhttp.c")
target_include_directories(llhttp SYSTEM PUBLIC "${LLHTTP_INCLUDE_DIR}")
set_target_properties(llhttp PROPERTIES POSITION_INDEPENDENT_CODE ON)

# The Secret Service client library (GLib), for the keychain.
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
# QR-code encoder of the host status (error correction M).
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)

# PNG writer used by the tests that read rendered QR codes back with zbarimg.
find_package(PNG REQUIRED)
# Avahi's client library: DNS-SD announcements through avahi-daemon on the D-Bus system bus.
pkg_check_modules(AVAHI_CLIENT REQUIRED IMPORTED_TARGET avahi-client)
find_package(SQLite3 REQUIRED)

# The desktop application: Qt Widgets, Qt Network for the local socket that keeps one program per
# session, and lrelease for its translations; libxcb to ask the X server whether a display opens
# before Qt would abort on one that does not.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Network Widgets LinguistTools Test)
