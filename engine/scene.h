// Scenes and the manager that switches them with a fade and parameters, delivers their
// show/hide events, discards hidden scenes, and shows modal overlays above the current scene.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "engine/liveness.h"
#include "engine/loop.h"
#include "engine/node.h"

namespace engine {

using Params = nlohmann::json;

class Scene {
 public:
  virtual ~Scene() = default;

  // The scene's display group; everything the scene shows lives under it.
  const NodePtr& view() const { return view_; }
  const std::string& name() const { return name_; }
  const Params& params() const { return params_; }

  virtual void will_show() {}
  virtual void did_show() {}
  virtual void will_hide() {}
  // An overlay shown over this scene has begun to close.
  virtual void overlay_closing(const std::string& /*overlay*/) {}
  // Builds in view() what the scene shows first, where it shows it, for its pictures to be made
  // before it opens: built as the scene builds it, with nothing started (no tween, timer or
  // sound), and never shown. False: the scene has no preview (its pictures are made as it opens).
  virtual bool preview() { return false; }

  // False from the moment the manager begins to take the scene away (before will_hide).
  bool live() const { return live_.alive(); }
  // `fn` wrapped so that it does nothing once the scene has begun to leave or is gone: every
  // timer, tween, touch and network callback that may come after that goes through here.
  template <class Fn>
  auto guard(Fn fn) const {
    return live_.guard(std::move(fn));
  }
  const Liveness& liveness() const { return live_; }

 private:
  friend class SceneManager;
  NodePtr view_ = group();
  std::string name_;
  Params params_;
  Liveness live_;
};

class SceneManager {
 public:
  using Factory = std::function<std::unique_ptr<Scene>()>;

  explicit SceneManager(Loop& loop);
  ~SceneManager();

  void add(const std::string& name, Factory factory);
  bool has(const std::string& name) const;

  // go() and show_overlay() with a name nobody added is a mistake of the program, never of the
  // player: it prints one line naming the scene and throws UnknownScene.
  struct UnknownScene : std::logic_error {
    using std::logic_error::logic_error;
  };

  // Switches to `name` (a fresh scene), fading the old one out and the new one in over
  // `fade_ms` in all (half each way); 0 switches at once. The old scene is discarded once hidden.
  void go(const std::string& name, Params params = {}, Ms fade_ms = 400);

  // Discards every scene that is not current (scenes kept in the background).
  void remove_hidden();

  // What a fresh scene `name` builds as its preview (nullptr when nothing); the scene itself is
  // gone by the time this returns, and its guarded callbacks with it.
  NodePtr preview(const std::string& name);

  // A modal overlay above the current scene (or above the current overlay), fading in over
  // `fade_ms` over a black layer. close_overlay() tells the scene below as the fade-out begins.
  void show_overlay(const std::string& name, Ms fade_ms = 300, Params params = {});
  void close_overlay(Ms fade_ms = 300);

  Scene* current() const;
  Scene* overlay() const;  // the topmost overlay, if any
  std::string current_name() const;
  std::string overlay_name() const;

  // Everything on screen, back to front: the scenes and overlays, then the top layer.
  const NodePtr& root() const { return stage_; }
  // A layer above every scene for engine-drawn things (alerts, the video placeholder).
  const NodePtr& top_layer() const { return top_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  NodePtr stage_;
  NodePtr root_;  // scenes and overlays
  NodePtr top_;
};

}  // namespace engine
