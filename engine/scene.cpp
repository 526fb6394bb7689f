// The scene manager: a fresh scene per visit, fades between scenes, a stack of modal overlays
// whose closing tells the scene below as it begins, and discarding of hidden scenes.
#include "engine/scene.h"

#include <algorithm>
#include <vector>

#include "engine/program.h"

namespace engine {

struct SceneManager::Impl {
  Loop& loop;
  std::map<std::string, Factory> factories;
  std::unique_ptr<Scene> current;
  std::vector<std::unique_ptr<Scene>> hidden;    // scenes fading out, waiting to be discarded
  std::vector<std::unique_ptr<Scene>> overlays;  // bottom to top
  std::vector<NodePtr> overlay_layers;           // each overlay's modal container
  explicit Impl(Loop& l) : loop(l) {}

  const Factory& factory(const std::string& name) const {
    auto f = factories.find(name);
    if (f == factories.end()) {
      complain("no scene named \"" + name + "\"");
      throw UnknownScene("no scene named \"" + name + "\"");
    }
    return f->second;
  }

  // Scenes are destroyed after the event that discarded them has been handled, since that
  // event is often one of the scene's own handlers.
  void discard(std::unique_ptr<Scene> s) {
    if (!s) return;
    s->view()->remove_self();
    std::shared_ptr<Scene> keep(std::move(s));
    loop.post([keep] {});
  }
};

SceneManager::SceneManager(Loop& loop)
    : impl_(std::make_unique<Impl>(loop)), stage_(group()), root_(group()), top_(group()) {
  stage_->insert(root_);
  stage_->insert(top_);
}

SceneManager::~SceneManager() = default;

void SceneManager::add(const std::string& name, Factory factory) {
  impl_->factories[name] = std::move(factory);
}

bool SceneManager::has(const std::string& name) const {
  return impl_->factories.count(name) > 0;
}

static TweenSpec internal_fade(const NodePtr& target, float to, Ms time) {
  TweenSpec s;
  s.target = target;
  s.alpha = to;
  s.time = time;
  s.keep_on_cancel_all = true;
  return s;
}

void SceneManager::go(const std::string& name, Params params, Ms fade_ms) {
  auto& im = *impl_;
  const Factory& make = im.factory(name);

  // Overlays never outlive the scene they were shown over.
  while (!im.overlays.empty()) {
    auto ov = std::move(im.overlays.back());
    im.overlays.pop_back();
    im.overlay_layers.back()->remove_self();
    im.overlay_layers.pop_back();
    ov->live_.end();  // its guarded callbacks stop before it hears that it leaves
    ov->will_hide();
    im.discard(std::move(ov));
  }

  std::unique_ptr<Scene> old = std::move(im.current);
  const Ms half = fade_ms / 2;
  auto next = make();
  next->name_ = name;
  next->params_ = std::move(params);
  Scene* raw = next.get();
  im.current = std::move(next);

  auto show_next = [this, raw, half] {
    if (impl_->current.get() != raw) return;
    root_->insert(raw->view());
    raw->view()->alpha = half > 0 ? 0 : 1;
    raw->will_show();
    if (half <= 0) {
      raw->did_show();
      return;
    }
    auto spec = internal_fade(raw->view(), 1, half);
    spec.on_complete = [this, raw] {
      if (impl_->current.get() == raw) raw->did_show();
    };
    impl_->loop.tweens().to(std::move(spec));
  };

  if (!old) {
    show_next();
    return;
  }
  old->live_.end();
  old->will_hide();
  if (half <= 0) {
    im.discard(std::move(old));
    show_next();
    return;
  }
  Scene* old_raw = old.get();
  im.hidden.push_back(std::move(old));
  auto spec = internal_fade(old_raw->view(), 0, half);
  spec.on_complete = [this, old_raw, show_next] {
    auto& hid = impl_->hidden;
    auto it = std::find_if(hid.begin(), hid.end(), [&](auto& s) { return s.get() == old_raw; });
    if (it != hid.end()) {
      auto s = std::move(*it);
      hid.erase(it);
      impl_->discard(std::move(s));
    }
    show_next();
  };
  im.loop.tweens().to(std::move(spec));
}

void SceneManager::remove_hidden() {
  auto& im = *impl_;
  // A scene still fading out is discarded at once; the incoming scene still follows.
  for (auto& s : im.hidden) s->view()->visible = false;
}

NodePtr SceneManager::preview(const std::string& name) {
  auto scene = impl_->factory(name)();
  scene->name_ = name;
  const bool built = scene->preview();
  scene->live_.end();
  return built ? scene->view() : nullptr;
}

void SceneManager::show_overlay(const std::string& name, Ms fade_ms, Params params) {
  auto& im = *impl_;
  const Factory& make = im.factory(name);
  if (!im.current) return;
  auto ov = make();
  ov->name_ = name;
  ov->params_ = std::move(params);
  // The layer is modal: touches that no object of the overlay takes stop here.
  auto layer = group();
  auto blocker = rect(100000, 100000, {0, 0, 0, 0});
  blocker->anchor_x = blocker->anchor_y = 0.5f;
  blocker->modal = true;
  blocker->alpha = 0;  // drawn as nothing; modal layers take touches all the same
  blocker->on_touch = [](const Touch&) { return true; };
  layer->insert(blocker);
  layer->insert(ov->view());
  root_->insert(layer);
  Scene* raw = ov.get();
  im.overlays.push_back(std::move(ov));
  im.overlay_layers.push_back(layer);
  raw->view()->alpha = fade_ms > 0 ? 0 : 1;
  raw->will_show();
  if (fade_ms <= 0) {
    raw->did_show();
    return;
  }
  auto spec = internal_fade(raw->view(), 1, fade_ms);
  spec.on_complete = [this, raw] {
    for (auto& o : impl_->overlays)
      if (o.get() == raw) raw->did_show();
  };
  im.loop.tweens().to(std::move(spec));
}

void SceneManager::close_overlay(Ms fade_ms) {
  auto& im = *impl_;
  if (im.overlays.empty()) return;
  auto ov = std::move(im.overlays.back());
  auto layer = im.overlay_layers.back();
  im.overlays.pop_back();
  im.overlay_layers.pop_back();
  Scene* parent = im.overlays.empty() ? im.current.get() : im.overlays.back().get();
  ov->live_.end();  // its guarded callbacks stop before it hears that it leaves
  ov->will_hide();
  if (parent) parent->overlay_closing(ov->name());
  // The closing overlay no longer keeps touches from the scene below.
  layer->children.front()->on_touch = nullptr;
  Scene* raw = ov.get();
  im.hidden.push_back(std::move(ov));
  auto finish = [this, raw, layer] {
    auto& hid = impl_->hidden;
    auto it = std::find_if(hid.begin(), hid.end(), [&](auto& s) { return s.get() == raw; });
    layer->remove_self();
    if (it == hid.end()) return;
    auto s = std::move(*it);
    hid.erase(it);
    impl_->discard(std::move(s));
  };
  if (fade_ms <= 0) {
    finish();
    return;
  }
  auto spec = internal_fade(raw->view(), 0, fade_ms);
  spec.on_complete = finish;
  im.loop.tweens().to(std::move(spec));
}

Scene* SceneManager::current() const {
  return impl_->current.get();
}
Scene* SceneManager::overlay() const {
  return impl_->overlays.empty() ? nullptr : impl_->overlays.back().get();
}
std::string SceneManager::current_name() const {
  return impl_->current ? impl_->current->name() : std::string();
}
std::string SceneManager::overlay_name() const {
  return impl_->overlays.empty() ? std::string() : impl_->overlays.back()->name();
}

}  // namespace engine
