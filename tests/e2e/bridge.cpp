// The bridge client: requests and replies as JSON lines, a failed reply turned into an exception
// that names the request, and the tree's nodes read with their bounds and visibility.
#include "tests/e2e/bridge.h"

#include <stdexcept>

namespace chidon::e2e {

bool UiNode::holds(const UiNode& o) const {
  return o.cx() >= x && o.cx() <= x + w && o.cy() >= y && o.cy() <= y + h;
}

std::optional<UiNode> Tree::find(const std::string& resource) const {
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
    if (it->resource == resource && it->shown()) return *it;
  return std::nullopt;
}

std::optional<UiNode> Tree::find_text(const std::string& text) const {
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
    if (it->text == text && it->shown()) return *it;
  return std::nullopt;
}

std::vector<UiNode> Tree::all(const std::string& kind) const {
  std::vector<UiNode> out;
  for (const auto& n : nodes)
    if (n.kind == kind && n.shown()) out.push_back(n);
  return out;
}

Bridge::Bridge(int port, int real_ms)
    : socket_(port, Clock::now() + std::chrono::milliseconds(real_ms)) {}

json Bridge::request(const json& message, int real_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(real_ms);
  socket_.write_all(message.dump() + "\n", deadline);
  json reply = json::parse(socket_.read_line(deadline), nullptr, false);
  if (!reply.is_object() || reply.value("ok", false) != true)
    throw std::runtime_error("bridge request " + message.dump() + " failed: " + reply.dump());
  return reply;
}

Tree Bridge::tree() {
  Tree t;
  const json reply = request({{"cmd", "tree"}});
  for (const auto& n : reply["nodes"]) {
    UiNode u;
    u.id = n.value("id", 0);
    u.kind = n.value("kind", "");
    u.resource = n.value("resource", "");
    u.text = n.value("text", "");
    u.frame = n.value("frame", 0);
    u.x = n.value("x", 0.0f), u.y = n.value("y", 0.0f);
    u.w = n.value("w", 0.0f), u.h = n.value("h", 0.0f);
    u.alpha = n.value("alpha", 0.0f);
    u.visible = n.value("visible", false);
    u.touchable = n.value("touchable", false);
    t.nodes.push_back(std::move(u));
  }
  return t;
}

}  // namespace chidon::e2e
