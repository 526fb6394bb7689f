// A client of the game's automation bridge: one loopback connection, one JSON request per line
// and its reply, and the display tree read into nodes that a test can search by resource or text.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/loopback.h"

namespace chidon::e2e {

using nlohmann::json;

// One node of the `tree` reply; x and y are the top-left corner of its bounds on the screen.
struct UiNode {
  int id = 0;
  std::string kind, resource, text;
  int frame = 0;
  float x = 0, y = 0, w = 0, h = 0, alpha = 0;
  bool visible = false, touchable = false;

  float cx() const { return x + w / 2; }
  float cy() const { return y + h / 2; }
  bool shown() const { return visible && alpha > 0; }
  // Whether `other`'s centre lies inside this node's bounds.
  bool holds(const UiNode& other) const;
};

// The display tree, back to front as the bridge lists it.
struct Tree {
  std::vector<UiNode> nodes;

  // The frontmost shown node with this resource / text.
  std::optional<UiNode> find(const std::string& resource) const;
  std::optional<UiNode> find_text(const std::string& text) const;
  bool shows(const std::string& resource) const { return find(resource).has_value(); }
  bool shows_text(const std::string& text) const { return find_text(text).has_value(); }
  // Every shown node of `kind`.
  std::vector<UiNode> all(const std::string& kind) const;
};

class Bridge {
 public:
  // Connects to the bridge on 127.0.0.1:port, trying again while the game starts up.
  Bridge(int port, int real_ms);

  // Sends one request and returns its reply; throws when the reply is {"ok":false} or
  // does not come within `real_ms`.
  json request(const json& message, int real_ms = 30000);
  Tree tree();

 private:
  LoopbackSocket socket_;
};

}  // namespace chidon::e2e
