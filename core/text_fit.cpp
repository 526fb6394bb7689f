// Shrinking texts to fit their boxes, measured with the engine's own layout.
#include "core/text_fit.h"

namespace chidon {

void fit_text(const engine::NodePtr& node, float max_w, float max_h) {
  if (!node || node->kind != engine::NodeKind::Text || max_w <= 0) return;
  const float base = node->font_size;
  const float wrap_from = base * 0.8f, floor = base * 0.3f;
  for (float size = base; size >= floor; size *= 0.95f) {
    node->font_size = size;
    node->wrap_width = 0;
    node->set_text(node->text);
    if (node->w <= max_w) return;
    if (max_h > 0 && size <= wrap_from) {
      node->wrap_width = max_w;
      node->set_text(node->text);
      if (node->h <= max_h) return;
    }
  }
  // Still too long at the smallest size: keep the smallest, wrapped where the box allows.
  node->font_size = floor;
  node->wrap_width = max_h > 0 ? max_w : 0;
  node->set_text(node->text);
}

}  // namespace chidon
