// The automation bridge: JSON lines over a loopback TCP port (off unless asked for) that let a
// program read the scene and display tree, touch, type, move virtual time, take screenshots and
// hear what was played (`audio`: the sounds, music, stops and volumes since its last read).
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace engine {

class App;

class Automation {
 public:
  Automation(App& app, int port);
  ~Automation();
  int port() const;

  // One request, one reply; a bad request gets {"ok":false,"error":"..."} and never a crash.
  nlohmann::json handle(const std::string& line);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
