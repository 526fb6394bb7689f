// Touch routing: the topmost object under the finger that takes touches gets the press and
// the release (a cancel when the finger is lifted off it); a press that travels inside a scroll
// area turns into a drag that scrolls it.
#include "engine/input.h"

#include <algorithm>
#include <cmath>

#include "engine/platform.h"
#include "engine/scene.h"

namespace engine {

namespace {

bool takes_touches(const Node& n) {
  return n.on_touch || n.on_tap || n.kind == NodeKind::Field;
}

// Depth-first from the top: children drawn later lie above earlier ones.
NodePtr hit_in(const NodePtr& n, float x, float y, float parent_alpha) {
  if (!n->visible) return nullptr;
  const float a = parent_alpha * n->alpha;
  if (n->modal) return n->bounds().contains(x, y) && n->on_touch ? n : nullptr;
  if (a <= 0) return nullptr;
  if (n->kind == NodeKind::Scroll && !n->bounds().contains(x, y)) return nullptr;
  for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
    if (auto h = hit_in(*it, x, y, a)) return h;
  if ((takes_touches(*n) || n->kind == NodeKind::Scroll) && n->bounds().contains(x, y)) return n;
  return nullptr;
}

NodePtr scroll_ancestor(const NodePtr& n) {
  for (Node* p = n.get(); p; p = p->parent)
    if (p->kind == NodeKind::Scroll) return p->shared_from_this();
  return nullptr;
}

float content_height(const Node& s) {
  float bottom = 0;
  for (auto& c : s.children) {
    if (!c->visible) continue;
    float b = c->y + (1 - c->anchor_y) * c->h * c->yscale;
    bottom = std::max(bottom, b);
  }
  return bottom;
}

}  // namespace

NodePtr Input::hit(float x, float y) const {
  return hit_in(scenes_.root(), x, y, 1);
}

void Input::press(float x, float y) {
  press_x_ = x, press_y_ = y, last_y_ = y;
  dragging_ = false;
  NodePtr h = hit(x, y);
  // A touch anywhere but on the field that has the keyboard puts the keyboard away.
  if (auto f = platform_.focused_field(); f && f != h) platform_.hide_keyboard();
  scrolling_ = h ? scroll_ancestor(h) : nullptr;
  if (h && h->kind == NodeKind::Scroll) h = nullptr;
  pressed_ = h;
  if (!h) return;
  if (h->kind == NodeKind::Field) {
    platform_.focus(h);
    return;
  }
  if (h->on_touch) h->on_touch({TouchPhase::Began, x, y});
}

void Input::move(float x, float y) {
  auto s = scrolling_.lock();
  if (!s) return;
  if (!dragging_ && std::hypot(x - press_x_, y - press_y_) < drag_threshold) return;
  if (!dragging_) {
    dragging_ = true;
    if (auto p = pressed_.lock(); p && p->on_touch) p->on_touch({TouchPhase::Cancelled, x, y});
    pressed_.reset();
  }
  const float max_scroll = std::max(0.0f, content_height(*s) - s->h);
  s->scroll_y = std::clamp(s->scroll_y - (y - last_y_), 0.0f, max_scroll);
  last_y_ = y;
}

void Input::release(float x, float y) {
  if (scrolling_.lock()) move(x, y);
  auto p = pressed_.lock();
  pressed_.reset();
  scrolling_.reset();
  if (dragging_ || !p) {
    dragging_ = false;
    return;
  }
  // A finger lifted off the pressed object (or from one that has gone) takes the press back.
  // Handlers may discard the node; hold it for the length of the release.
  const bool on_it = p->effectively_visible() && p->bounds().contains(x, y);
  if (p->on_touch) p->on_touch({on_it ? TouchPhase::Ended : TouchPhase::Cancelled, x, y});
  if (on_it && p->on_tap) p->on_tap();
}

void Input::type(const std::string& utf8) {
  if (auto f = platform_.focused_field()) f->text += utf8;
}

void Input::backspace() {
  auto f = platform_.focused_field();
  if (!f || f->text.empty()) return;
  // Remove one whole UTF-8 character.
  std::size_t i = f->text.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(f->text[i]) & 0xC0) == 0x80) --i;
  f->text.erase(i);
}

void Input::submit() {
  auto f = platform_.focused_field();
  if (!f) return;
  platform_.hide_keyboard();
  if (f->on_submit) f->on_submit(f->text);
}

}  // namespace engine
