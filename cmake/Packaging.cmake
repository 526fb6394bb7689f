# Debian packages of chidon-server and of the game, made by cpack from the install rules
# (scripts/package.sh). Each install rule names its package's component: server or game.
set(CHIDON_PACKAGE_VERSION "1.0.0" CACHE STRING "Version of the Debian packages")
# chidon-server's /metrics reports the same version (chidon_build_info).
set_property(SOURCE ${PROJECT_SOURCE_DIR}/server/metrics.cpp DIRECTORY ${PROJECT_SOURCE_DIR}/server
             APPEND PROPERTY COMPILE_DEFINITIONS "CHIDON_VERSION=\"${CHIDON_PACKAGE_VERSION}\"")
set(CHIDON_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

# The service's unit and settings; the binary and the bank are installed by server/.
install(FILES ${CHIDON_PACKAGING_DIR}/chidon-server.service
        DESTINATION lib/systemd/system COMPONENT server)
# A conffile (packaging/deb/conffiles): the operator's edits survive upgrades.
install(FILES ${CHIDON_PACKAGING_DIR}/chidon-server.conf ${CHIDON_PACKAGING_DIR}/blocked-names.txt
        DESTINATION /etc/chidon COMPONENT server)

# The game's menu entry and icon; the binary and its assets are installed by app/.
install(FILES ${CHIDON_PACKAGING_DIR}/chidon.desktop DESTINATION share/applications COMPONENT game)
install(FILES ${CHIDON_PACKAGING_DIR}/chidon.png
        DESTINATION share/icons/hicolor/256x256/apps COMPONENT game)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME chidon)
set(CPACK_PACKAGE_VERSION ${CHIDON_PACKAGE_VERSION})
set(CPACK_PACKAGE_CONTACT "Chidon developers <chidon@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL server game)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends from the libraries the binaries link (dpkg-shlibdeps, from dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME chidon-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
# adduser for postinst's system user; the libraries' packages are added to it.
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS adduser)
set(CPACK_DEBIAN_SERVER_DESCRIPTION
    "Chidon's servers: the Account service and the Match server\n\
One process serving the Account service (HTTP) and the Match server (WebSocket)\n\
of the Chidon trivia battle game, as the service chidon-server.service: run as\n\
the user chidon, accounts in /var/lib/chidon, settings in /etc/chidon.")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${CHIDON_PACKAGING_DIR}/deb/postinst ${CHIDON_PACKAGING_DIR}/deb/prerm
    ${CHIDON_PACKAGING_DIR}/deb/postrm ${CHIDON_PACKAGING_DIR}/deb/conffiles)

set(CPACK_DEBIAN_GAME_PACKAGE_NAME chidon)
set(CPACK_DEBIAN_GAME_PACKAGE_SECTION games)
set(CPACK_DEBIAN_GAME_DESCRIPTION
    "Chidon (חידון), a trivia battle game with a Hebrew interface\n\
Ten questions a game, four options, a 30-second clock: solo, against a random\n\
opponent, or with up to four friends in a private room.")

include(CPack)

# The packages' test (scripts/test-package.sh) on this build: cpack, contents, the unpacked
# server, and an install in a throwaway overlay where the machine allows it. Not for sanitizer
# builds, whose binaries are not what a package ships.
if(CHIDON_TESTS AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  add_test(NAME package COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-package.sh
                                --build-dir ${PROJECT_BINARY_DIR})
  set_tests_properties(package PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 LABELS package)
endif()
