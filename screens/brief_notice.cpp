// The brief notice: a dark layer with one centred white line.
#include "screens/brief_notice.h"

#include "core/fonts.h"
#include "core/globals.h"
#include "core/ui.h"
#include "screens/widgets.h"

namespace chidon {

engine::NodePtr brief_notice(const engine::NodePtr& parent, const std::string& message) {
  auto notice = engine::group();
  black_layer(notice, 0.8f);
  put(notice,
      engine::text(message, fonts::bold, widthS / 18, colors::white, engine::Align::Center,
                   widthS * 0.9f),
      centerX, centerY);
  notice->alpha = 0;
  parent->insert(notice);
  fade(notice, 1, 300);
  std::weak_ptr<engine::Node> weak = notice;
  fade(notice, 0, 200, 1000, [weak] {
    if (auto n = weak.lock()) n->remove_self();
  });
  return notice;
}

}  // namespace chidon
