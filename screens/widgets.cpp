// The shared black layer and the home header's logo.
#include "screens/widgets.h"

#include "core/globals.h"
#include "core/layout.h"
#include "core/ui.h"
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

float home_header_y() {
  return layout::top() + topInset - 0.02f * widthS + 0.125f * widthS;
}

engine::NodePtr home_logo(const engine::NodePtr& parent) {
  return put(parent, engine::image("ui/logo.png", 0.26f * widthS, 0),
             layout::left() + 0.3f * widthS, home_header_y());
}

}  // namespace chidon
