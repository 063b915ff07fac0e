# The HTTP layer on WinInet against Linux peers (our fault server, nginx, tinyproxy), each
# started through peer_leash.py, which ends it once the test lets go.
add_library(rw_test_peers STATIC
    ${PROJECT_SOURCE_DIR}/tests/support/TestPeers.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/TestPeers_win32.cpp)
target_link_libraries(rw_test_peers PUBLIC rw_test_support PRIVATE rw_warnings ws2_32)
target_compile_definitions(rw_test_peers PRIVATE
    RW_FAULT_SERVER="${PROJECT_SOURCE_DIR}/tests/support/fault_server.py"
    RW_PEER_LEASH="${PROJECT_SOURCE_DIR}/tests/support/peer_leash.py")

rw_add_test(win_http_tests
    SOURCES
        ${PROJECT_SOURCE_DIR}/tests/platform/HttpSessionTest.cpp
        ${PROJECT_SOURCE_DIR}/tests/platform/HttpLiveTransfersTest.cpp
        ${PROJECT_SOURCE_DIR}/tests/platform/HttpHeadersTest.cpp
    LIBS rw_platform rw_test_peers)

# The update-server requests over WinInet: nginx as the update server, fail-over to the second
# address, the probe through tinyproxy.
rw_add_test(win_server_tests
    SOURCES
        ${PROJECT_SOURCE_DIR}/tests/updateclient/GetInternetDataTest.cpp
        ${PROJECT_SOURCE_DIR}/tests/updateclient/ReleaseCheckTest.cpp
        ${PROJECT_SOURCE_DIR}/tests/updateclient/InternetSessionTest.cpp
        ${PROJECT_SOURCE_DIR}/tests/updateclient/UpdateProtocolTest.cpp
        ${PROJECT_SOURCE_DIR}/tests/updateclient/OutsideShareVerdictTest.cpp
    LIBS rw_updateclient rw_test_peers)

# The download component and the release download step over WinInet: nginx serving files,
# tinyproxy with credentials that must reach the proxy alone, the fault server.
rw_add_test(win_download_tests
    SOURCES
        ${PROJECT_SOURCE_DIR}/tests/download/HttpDownloadTest.cpp
        ${PROJECT_SOURCE_DIR}/tests/download/ReleaseDownloadTest.cpp
        ${PROJECT_SOURCE_DIR}/tests/download/BackgroundSha256Test.cpp
    LIBS rw_download rw_test_peers)
target_include_directories(win_download_tests PRIVATE
    ${PROJECT_SOURCE_DIR}/tests/download)
