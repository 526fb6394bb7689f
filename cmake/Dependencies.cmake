# Finds the system libraries (Debian packages installed by scripts/install-deps.sh).
find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(SDL2_IMAGE REQUIRED IMPORTED_TARGET SDL2_image)
pkg_check_modules(SDL2_TTF REQUIRED IMPORTED_TARGET SDL2_ttf)
pkg_check_modules(SDL2_MIXER REQUIRED IMPORTED_TARGET SDL2_mixer)
pkg_check_modules(FRIBIDI REQUIRED IMPORTED_TARGET fribidi)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
find_package(Boost 1.81 REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(Threads REQUIRED)
if(CHIDON_TESTS)
  find_package(GTest REQUIRED)
endif()
if(CHIDON_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Asio (with its TLS part) and Beast compiled once, in one library that the game's engine and
# chidon-server both link; every other file only parses their declarations.
add_compile_definitions(BOOST_ASIO_SEPARATE_COMPILATION BOOST_BEAST_SEPARATE_COMPILATION
                        BOOST_ASIO_NO_DEPRECATED)
add_library(chidon_asio STATIC ${CMAKE_CURRENT_LIST_DIR}/asio_impl.cpp)
target_link_libraries(chidon_asio PUBLIC Boost::headers OpenSSL::SSL OpenSSL::Crypto
                                         Threads::Threads)

# SDL_mixer's pkg-config names the feature macros of its synthesiser's headers, which the game
# never includes; left in, they would give the engine's files other definitions than the rest of
# the build and so keep them from sharing its precompiled header.
get_target_property(mixer_options PkgConfig::SDL2_MIXER INTERFACE_COMPILE_OPTIONS)
list(REMOVE_ITEM mixer_options -D_DEFAULT_SOURCE -D_XOPEN_SOURCE=600)
set_target_properties(PkgConfig::SDL2_MIXER PROPERTIES INTERFACE_COMPILE_OPTIONS "${mixer_options}")
