# The web build's libraries: the C libraries that scripts/web-deps.sh built with emscripten into
# CHIDON_WEB_PREFIX, and the host's header-only libraries, each through a folder showing only it.
# The targets carry the desktop's names, so the folders' CMake files stay the same.
set(CHIDON_WEB_PREFIX "$ENV{CHIDON_WEB_PREFIX}" CACHE PATH "Prefix of the emscripten-built libraries")
set(CHIDON_WEB_HEADERS "$ENV{CHIDON_WEB_CACHE}/host-headers" CACHE PATH "Header-only host libraries")
if(NOT EXISTS "${CHIDON_WEB_PREFIX}/lib/libSDL2.a")
  message(FATAL_ERROR "no web libraries in '${CHIDON_WEB_PREFIX}': run scripts/web-deps.sh")
endif()

# The game throws and catches C++ exceptions (a bad automation request, a start-up failure).
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

function(chidon_web_library name)
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  set(libs)
  foreach(lib ${ARGN})
    list(APPEND libs "${CHIDON_WEB_PREFIX}/lib/lib${lib}.a")
  endforeach()
  set_target_properties(${name} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${CHIDON_WEB_PREFIX}/include;${CHIDON_WEB_PREFIX}/include/SDL2"
    INTERFACE_LINK_LIBRARIES "${libs}")
endfunction()

chidon_web_library(PkgConfig::SDL2 SDL2)
chidon_web_library(PkgConfig::SDL2_IMAGE SDL2_image)
chidon_web_library(PkgConfig::SDL2_TTF SDL2_ttf harfbuzz freetype)
chidon_web_library(PkgConfig::SDL2_MIXER SDL2_mixer)
chidon_web_library(PkgConfig::FRIBIDI fribidi)
set_property(TARGET PkgConfig::FRIBIDI APPEND PROPERTY
  INTERFACE_INCLUDE_DIRECTORIES "${CHIDON_WEB_PREFIX}/include/fribidi")
chidon_web_library(PkgConfig::SQLITE3 sqlite3)

foreach(pair "Boost::headers;boost" "nlohmann_json::nlohmann_json;nlohmann")
  list(GET pair 0 target)
  list(GET pair 1 folder)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${CHIDON_WEB_HEADERS}/${folder}")
endforeach()
