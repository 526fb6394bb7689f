# The heavy third-party headers (Asio and Beast, nlohmann-json, GoogleTest and the standard
# library around them) parsed once for the whole build: every C++ target reuses the precompiled
# header of `chidon_pch` instead of parsing them again in each of its files.
option(CHIDON_PCH "Reuse one precompiled header of the third-party headers in every target" ON)

set(CHIDON_PCH_HEADERS
  <algorithm> <atomic> <chrono> <cstdint> <deque> <filesystem> <fstream> <functional> <iostream>
  <map> <memory> <mutex> <optional> <set> <sstream> <string> <string_view> <thread>
  <unordered_map> <vector>
  <boost/asio/io_context.hpp> <boost/asio/ip/tcp.hpp> <boost/asio/steady_timer.hpp>
  <boost/asio/ssl.hpp> <boost/beast/core.hpp> <boost/beast/http.hpp> <boost/beast/ssl.hpp>
  <boost/beast/websocket.hpp> <boost/beast/websocket/ssl.hpp>
  <nlohmann/json.hpp>)

# A precompiled header is used only where the definitions it was built with are the same, so the
# ones that some targets' packages add (GoogleTest's, SDL's) are made everyone's.
if(CHIDON_PCH AND NOT CHIDON_FUZZ AND NOT EMSCRIPTEN)
  add_compile_definitions(GTEST_HAS_PTHREAD=1 _REENTRANT)
endif()

# Gives every C++ target made so far under `dir` the shared precompiled header, and the library
# that defines what the header's Asio declares.
function(chidon_reuse_pch dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(t MATCHES "^chidon_(pch|asio)$" OR NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    target_precompile_headers(${t} REUSE_FROM chidon_pch)
    target_link_libraries(${t} PRIVATE chidon_asio)
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d ${subdirs})
    chidon_reuse_pch(${d})
  endforeach()
endfunction()

# Called once every target exists. Clang's fuzz build (other flags per target) and the browser
# build (a handful of files, no Beast) go without.
function(chidon_precompile_all)
  if(NOT CHIDON_PCH OR CHIDON_FUZZ OR EMSCRIPTEN)
    return()
  endif()
  set(headers ${CHIDON_PCH_HEADERS})
  if(CHIDON_TESTS)
    list(APPEND headers <gtest/gtest.h>)
  endif()
  add_library(chidon_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
  target_link_libraries(chidon_pch PRIVATE Boost::headers nlohmann_json::nlohmann_json
                                           OpenSSL::SSL $<$<BOOL:${CHIDON_TESTS}>:GTest::gtest>)
  target_precompile_headers(chidon_pch PRIVATE ${headers})
  chidon_reuse_pch(${PROJECT_SOURCE_DIR})
endfunction()
