// The shared black layer, the home header's logo and the plates under texts.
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

namespace {
// Near-black navy: red on it measures 4.9:1, the lightest of the game's text colours far more.
constexpr engine::Color kPlate{10, 10, 32, 255};
}  // namespace

void fit_plate(const engine::NodePtr& plate, const engine::Node& text) {
  const float margin = 0.3f * text.font_size;
  plate->w = text.w + 2 * margin;
  plate->h = text.h + 0.2f * text.font_size;
  plate->corner_radius = 0.25f * plate->h;
  // The plate's centre on the text's centre, whatever the text's anchor.
  plate->x = text.x + (0.5f - text.anchor_x) * text.w * text.xscale;
  plate->y = text.y + (0.5f - text.anchor_y) * text.h * text.yscale;
  plate->visible = text.visible && !text.text.empty();
}

engine::NodePtr plate_under(const engine::NodePtr& text) {
  auto plate = engine::rect(1, 1, kPlate);
  plate->name = "plate";
  fit_plate(plate, *text);
  text->parent->insert(plate);
  text->to_front();
  return plate;
}

float home_header_y() {
  return layout::top() + topInset - 0.02f * widthS + 0.125f * widthS;
}

engine::NodePtr home_logo(const engine::NodePtr& parent) {
  return put(parent, engine::image("ui/logo.png", 0.26f * widthS, 0),
             layout::left() + 0.3f * widthS, home_header_y());
}

}  // namespace chidon
