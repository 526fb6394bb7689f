// Update cost of a frame with 2,000 running tweens over 500 display objects (tween steps, the
// tree walk that hit testing does, no drawing), as a fraction of the 16.7 ms frame budget.
#include <chrono>
#include <cstdio>

#include "engine/app.h"

int main() {
  engine::Options o;
  o.headless = true;
  engine::App app(o);
  auto root = engine::group();
  app.scenes.root()->insert(root);
  std::vector<engine::NodePtr> nodes;
  for (int i = 0; i < 500; ++i) {
    auto n = engine::rect(20, 20, {255, 0, 0, 255});
    n->x = float(i % 25) * 40, n->y = float(i / 25) * 40;
    root->insert(n);
    nodes.push_back(n);
  }
  for (int i = 0; i < 2000; ++i) {
    engine::TweenSpec t;
    t.target = nodes[std::size_t(i % 500)];
    switch (i % 4) {
      case 0:
        t.alpha = 0.2f;
        break;
      case 1:
        t.x = 900;
        break;
      case 2:
        t.xscale = 1.5f;
        break;
      default:
        t.y = 1500;
        break;
    }
    t.time = 1000 + (i % 7) * 300;
    t.iterations = 0;
    t.easing = engine::Easing::ThereAndBack;
    app.loop.tweens().to(t);
  }
  const int frames = 2000;
  auto t0 = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; ++f) {
    app.loop.advance(16);
    (void)app.input.hit(540, 960);
  }
  const double per_frame =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() /
      frames;
  std::printf("frame update with 2000 tweens over 500 objects: %.4f ms\n", per_frame);
  std::printf("fraction of the 16.7 ms budget %.4f (goal <= 0.05)\n", per_frame / 16.7);
  return 0;
}
