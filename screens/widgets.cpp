// The shared black layer.
#include "screens/widgets.h"

#include "engine/app.h"

namespace chidon {

engine::NodePtr black_layer(const engine::NodePtr& parent, float alpha, bool modal) {
  auto& platform = engine::app().platform;
  auto layer = engine::rect(platform.content_width(), platform.content_height(), colors::black);
  layer->anchor_x = layer->anchor_y = 0;
  layer->alpha = alpha;
  if (modal) {
    layer->modal = true;
    layer->on_touch = [](const engine::Touch&) { return true; };
  }
  parent->insert(layer);
  return layer;
}

}  // namespace chidon
