// What the automation bridge's requests do, apart from how they arrive: one JSON request line in,
// one JSON reply out, acted out through the same input and loop as a player's.
#include "engine/automation_commands.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "engine/app.h"

namespace engine {

using nlohmann::json;

namespace {

// A day of virtual time in one step is far beyond any test, and keeps a typo from spinning
// every repeating timer of the game for years.
constexpr std::int64_t max_advance_ms = 24LL * 60 * 60 * 1000;

const char* kind_name(NodeKind kind) {
  switch (kind) {
    case NodeKind::Image:
      return "image";
    case NodeKind::Frame:
      return "frame";
    case NodeKind::Text:
      return "text";
    case NodeKind::Rect:
      return "rect";
    case NodeKind::Group:
      return "group";
    case NodeKind::Scroll:
      return "scroll";
    case NodeKind::Field:
      return "field";
  }
  return "group";
}

const char* audio_kind_name(AudioEvent::Kind kind) {
  switch (kind) {
    case AudioEvent::Play:
      return "play";
    case AudioEvent::PlayMusic:
      return "music";
    case AudioEvent::Stop:
      return "stop";
    case AudioEvent::Volume:
      return "volume";
  }
  return "play";
}

// A request member that is missing or of the wrong type ends the request with this.
struct BadRequest {
  std::string error;
};

bool ends_with_png(std::string_view path) {
  if (path.size() < 4) return false;
  std::string ext(path.substr(path.size() - 4));
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".png";
}

// The request's handlers, each given the parsed request and the app.
class Commands {
 public:
  Commands(App& app, const json& request, bool manual_clock)
      : app_(app), req_(request), manual_clock_(manual_clock) {}

  json scene() {
    const std::string overlay = app_.scenes.overlay_name();
    const std::string current = app_.scenes.current_name();
    return {{"ok", true},
            {"scene", current.empty() ? json(nullptr) : json(current)},
            {"overlay", overlay.empty() ? json(nullptr) : json(overlay)}};
  }

  json tree() {
    json nodes = json::array();
    each_node([&](Node& n) { nodes.push_back(describe(n)); });
    return {{"ok", true}, {"nodes", nodes}};
  }

  // press, release and tap, at a node's centre or at a point.
  json touch(const std::string& cmd) {
    float x = 0, y = 0;
    if (req_.contains("id")) {
      auto node = node_by_id();
      auto b = node->bounds();
      x = b.x + b.w / 2, y = b.y + b.h / 2;
    } else if (req_.contains("x") || req_.contains("y")) {
      x = number("x"), y = number("y");
    } else {
      throw BadRequest{"missing member: id, or x and y"};
    }
    auto reached = app_.input.hit(x, y);
    if (cmd == "press") app_.input.press(x, y);
    if (cmd == "release") app_.input.release(x, y);
    if (cmd == "tap") app_.input.tap(x, y);
    return {{"ok", true}, {"x", x}, {"y", y}, {"hit", reached ? json(reached->id) : json(nullptr)}};
  }

  // What was played, stopped or set since the last read, as a player would have heard it.
  json audio() {
    json events = json::array();
    for (const AudioEvent& e : app_.audio->read_new()) {
      json one = {{"kind", audio_kind_name(e.kind)}, {"at_ms", e.at_ms}};
      if (!e.resource.empty()) one["resource"] = e.resource;
      if (e.channel >= 0) one["channel"] = e.channel;
      if (e.kind == AudioEvent::Volume) one["volume"] = e.volume;
      events.push_back(std::move(one));
    }
    return {{"ok", true}, {"events", events}};
  }

  json type() {
    auto field = field_by_id();
    const std::string text = string("text");
    app_.platform.focus(field);
    field->set_text("");
    app_.input.type(text);
    return {{"ok", true}, {"text", field->text}};
  }

  json submit() {
    auto field = field_by_id();
    app_.platform.focus(field);
    app_.input.submit();
    return {{"ok", true}};
  }

  json advance() {
    if (!manual_clock_)
      return automation_failure(
          "advance moves virtual time only where the clock is moved by hand (headless)");
    auto ms = integer("ms");
    if (ms < 0 || ms > max_advance_ms)
      throw BadRequest{"ms must be from 0 to " + std::to_string(max_advance_ms)};
    app_.loop.advance(ms);
    return {{"ok", true}, {"now", app_.loop.now()}};
  }

  // To a file when the request names one, else back in the reply as a PNG data URL (the page's
  // bridge has no file system the caller can see).
  json screenshot() {
    if (!req_.contains("path")) {
      std::string png;
      if (!screenshot_png(png)) return automation_failure("could not take the screenshot");
      return {{"ok", true}, {"data", "data:image/png;base64," + base64(png)}};
    }
    const std::string path = string("path");
    // The bridge may be driven by any local program: let it write pictures, not arbitrary files.
    if (!ends_with_png(path) || path.find('\0') != std::string::npos)
      throw BadRequest{"path must name a .png file"};
    if (!app_.screenshot(path))
      return automation_failure("could not write the screenshot to " + path);
    return {{"ok", true}, {"path", path}};
  }

 private:
  bool screenshot_png(std::string& out) {
    std::error_code ec;
    const auto path = std::filesystem::temp_directory_path(ec) /
                      ("chidon-bridge-shot-" + std::to_string(++shot_serial) + ".png");
    if (ec || !app_.screenshot(path.string())) return false;
    std::ifstream in(path, std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(in), {});
    std::filesystem::remove(path, ec);
    return !out.empty();
  }

  static std::string base64(const std::string& bytes) {
    static constexpr char digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
      const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
      std::uint32_t v = 0;
      for (std::size_t k = 0; k < 3; ++k)
        v = v << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
      for (std::size_t k = 0; k < 4; ++k) out += k <= n ? digits[(v >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
  }

  static inline int shot_serial = 0;

  void each_node(const std::function<void(Node&)>& fn) {
    const auto& stage = app_.scenes.root();
    visit(stage, fn);
    const auto& top = app_.scenes.top_layer();
    bool inside = false;
    for (const Node* p = top.get(); p; p = p->parent) inside = inside || p == stage.get();
    if (!inside) visit(top, fn);
  }

  static json describe(Node& n) {
    json d = {{"id", n.id}, {"kind", kind_name(n.kind)}};
    if (n.kind == NodeKind::Image || n.kind == NodeKind::Frame) d["resource"] = n.resource;
    if (n.kind == NodeKind::Frame) d["frame"] = n.frame;
    if (n.kind == NodeKind::Text || n.kind == NodeKind::Field) d["text"] = n.text;
    auto b = n.bounds();
    d["x"] = b.x, d["y"] = b.y, d["w"] = b.w, d["h"] = b.h;
    const float alpha = n.effective_alpha();
    const bool visible = n.effectively_visible();
    d["alpha"] = alpha;
    d["visible"] = visible;
    const bool handles = n.on_touch || n.on_tap || n.kind == NodeKind::Field;
    d["touchable"] = handles && visible && alpha > 0;
    return d;
  }

  NodePtr node_by_id() {
    const int id = static_cast<int>(integer("id"));
    NodePtr found;
    each_node([&](Node& n) {
      if (n.id == id) found = n.shared();
    });
    if (!found) throw BadRequest{"unknown id: " + std::to_string(id)};
    return found;
  }

  NodePtr field_by_id() {
    auto node = node_by_id();
    if (node->kind != NodeKind::Field)
      throw BadRequest{"node " + std::to_string(node->id) + " is not a text field"};
    return node;
  }

  const json& member(const char* name) {
    auto it = req_.find(name);
    if (it == req_.end()) throw BadRequest{std::string("missing member: ") + name};
    return *it;
  }

  std::int64_t integer(const char* name) {
    const auto& v = member(name);
    const bool fits = v.is_number_unsigned() ? v.get<std::uint64_t>() <= INT32_MAX
                      : v.is_number_integer()
                          ? v.get<std::int64_t>() >= INT32_MIN && v.get<std::int64_t>() <= INT32_MAX
                          : false;
    if (!fits) throw BadRequest{std::string("member ") + name + " must be a whole number"};
    return v.get<std::int64_t>();
  }

  float number(const char* name) {
    const auto& v = member(name);
    if (!v.is_number() || !std::isfinite(v.get<double>()))
      throw BadRequest{std::string("member ") + name + " must be a number"};
    return v.get<float>();
  }

  std::string string(const char* name) {
    const auto& v = member(name);
    if (!v.is_string()) throw BadRequest{std::string("member ") + name + " must be a string"};
    return v.get<std::string>();
  }

  App& app_;
  const json& req_;
  bool manual_clock_;
};

}  // namespace

json automation_failure(const std::string& error) {
  return {{"ok", false}, {"error", error}};
}

json run_automation_command(App& app, const std::string& line, bool manual_clock, bool& quit) {
  json request = json::parse(line, nullptr, false);
  if (request.is_discarded()) return automation_failure("the request is not JSON");
  if (!request.is_object()) return automation_failure("the request is not a JSON object");
  auto cmd_it = request.find("cmd");
  if (cmd_it == request.end() || !cmd_it->is_string())
    return automation_failure("the request has no string member cmd");
  const std::string cmd = cmd_it->get<std::string>();
  Commands commands(app, request, manual_clock);
  try {
    if (cmd == "scene") return commands.scene();
    if (cmd == "tree") return commands.tree();
    if (cmd == "tap" || cmd == "press" || cmd == "release") return commands.touch(cmd);
    if (cmd == "type") return commands.type();
    if (cmd == "submit") return commands.submit();
    if (cmd == "advance") return commands.advance();
    if (cmd == "screenshot") return commands.screenshot();
    if (cmd == "audio") return commands.audio();
    if (cmd == "quit") {
      quit = true;
      return {{"ok", true}};
    }
  } catch (const BadRequest& bad) {
    return automation_failure(bad.error);
  } catch (const std::exception& e) {
    // The game's own handlers run inside some commands; the bridge outlives their faults.
    return automation_failure(std::string("the command failed: ") + e.what());
  }
  return automation_failure("unknown cmd: " + cmd);
}

}  // namespace engine
