// Touch input: press, move and release in content coordinates, delivered to the topmost node
// that takes touches; taps; drags inside a scroll area scroll it and tap nothing.
#pragma once

#include "engine/node.h"

namespace engine {

class SceneManager;
class Platform;

class Input {
 public:
  Input(SceneManager& scenes, Platform& platform) : scenes_(scenes), platform_(platform) {}

  void press(float x, float y);
  void move(float x, float y);
  void release(float x, float y);
  void tap(float x, float y) { press(x, y), release(x, y); }

  // Text typed into the focused field (SDL text input, or the automation bridge).
  void type(const std::string& utf8);
  void backspace();
  void submit();

  // The node a touch at (x, y) would reach, if any.
  NodePtr hit(float x, float y) const;

  // A press travelling this far inside a scroll area becomes a drag.
  static constexpr float drag_threshold = 12;

 private:
  SceneManager& scenes_;
  Platform& platform_;
  std::weak_ptr<Node> pressed_;
  std::weak_ptr<Node> scrolling_;
  float press_x_ = 0, press_y_ = 0, last_y_ = 0;
  bool dragging_ = false;
};

}  // namespace engine
