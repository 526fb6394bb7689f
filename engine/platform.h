// Native services: the content size and top inset, the status bar, the platform's name,
// external links, alerts drawn by the engine and the keyboard of text fields.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/node.h"

namespace engine {

class Platform {
 public:
  float content_width() const { return content_w_; }
  float content_height() const { return content_h_; }
  float top_inset() const { return top_inset_; }
  std::string name() const { return name_; }  // "Android", "iOS", "Linux"...
  void hide_status_bar() { status_bar_hidden_ = true; }
  bool status_bar_hidden() const { return status_bar_hidden_; }

  // Links: whether the device can open `url`, and opening it (xdg-open on a desktop).
  bool can_open_url(const std::string& url) const;
  bool open_url(const std::string& url);
  const std::vector<std::string>& opened_urls() const { return opened_; }
  // Links are then only recorded, never handed to the desktop (tests that let links work).
  void record_links_only() { hand_links_on_ = false; }

  // An alert with a title, a message and one button, drawn by the engine above everything.
  void alert(const std::string& title, const std::string& message, const std::string& button,
             std::function<void()> on_close = {});
  bool alert_up() const;

  // The keyboard: a field with focus receives typed text; hide it by taking the focus away.
  void focus(const NodePtr& field);
  void hide_keyboard();
  NodePtr focused_field() const { return focused_.lock(); }

  // Set by the backend at start.
  void configure(float w, float h, float top_inset, std::string name, bool links_work) {
    content_w_ = w, content_h_ = h, top_inset_ = top_inset, name_ = std::move(name);
    links_work_ = links_work;
  }
  void set_alert_layer(NodePtr layer) { alert_layer_ = std::move(layer); }

 private:
  float content_w_ = 1080, content_h_ = 1920, top_inset_ = 0;
  std::string name_ = "Linux";
  bool status_bar_hidden_ = false;
  bool links_work_ = false;
  bool hand_links_on_ = true;
  std::vector<std::string> opened_;
  NodePtr alert_layer_;
  std::weak_ptr<Node> alert_;
  std::weak_ptr<Node> focused_;
};

}  // namespace engine
