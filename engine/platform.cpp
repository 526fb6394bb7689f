// Native services: links (handed to the backend), alerts drawn by the engine itself (so they
// work headless and in the page and look alike everywhere), and the keyboard focus of fields.
#include "engine/platform.h"

#include "engine/links.h"

namespace engine {

bool Platform::can_open_url(const std::string& url) const {
  if (!links_work_) return false;
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

bool Platform::open_url(const std::string& url) {
  if (!can_open_url(url)) return false;
  opened_.push_back(url);
  return hand_over_link(url);
}

void Platform::alert(const std::string& title, const std::string& message,
                     const std::string& button, std::function<void()> on_close) {
  if (!alert_layer_) return;
  if (auto old = alert_.lock()) old->remove_self();
  const float w = content_w_, h = content_h_;
  auto box = group();
  auto dim = rect(w, h, {0, 0, 0, 140});
  dim->anchor_x = dim->anchor_y = 0;
  dim->modal = true;
  dim->on_touch = [](const Touch&) { return true; };
  box->insert(dim);
  const float bw = w * 0.78f, unit = w / 30;
  auto panel = rect(bw, unit * 9.5f, {245, 245, 250, 255}, unit * 0.8f);
  panel->x = w / 2, panel->y = h / 2;
  box->insert(panel);
  auto t = text(title, fonts::bold, unit * 1.25f, {20, 20, 30, 255}, Align::Center, bw * 0.9f);
  t->x = w / 2, t->y = h / 2 - unit * 2.8f;
  box->insert(t);
  auto m = text(message, fonts::regular, unit, {40, 40, 50, 255}, Align::Center, bw * 0.9f);
  m->x = w / 2, m->y = h / 2 - unit * 0.6f;
  box->insert(m);
  auto b = rect(bw * 0.5f, unit * 2.2f, {58, 74, 195, 255}, unit * 0.5f);
  b->x = w / 2, b->y = h / 2 + unit * 2.6f;
  box->insert(b);
  auto bl = text(button, fonts::bold, unit * 1.1f, {255, 255, 255, 255});
  bl->x = b->x, bl->y = b->y;
  box->insert(bl);
  std::weak_ptr<Node> weak_box = box;
  auto close = [weak_box, on_close] {
    if (auto bx = weak_box.lock()) bx->remove_self();
    if (on_close) on_close();
  };
  b->on_tap = close;
  bl->on_tap = close;
  alert_layer_->insert(box);
  alert_ = box;
}

bool Platform::alert_up() const {
  auto a = alert_.lock();
  return a && a->parent;
}

void Platform::focus(const NodePtr& field) {
  if (auto old = focused_.lock()) old->focused = false;
  focused_ = field;
  if (field) field->focused = true;
}

void Platform::hide_keyboard() {
  if (auto old = focused_.lock()) old->focused = false;
  focused_.reset();
}

}  // namespace engine
