// The count of asset arrivals and their listeners (the loop thread's only).
#include "engine/late_assets.h"

#include <map>

namespace engine {

namespace {
std::uint64_t arrivals = 0;
int next_id = 0;
std::map<int, std::function<void()>>& listeners() {
  static std::map<int, std::function<void()>> all;
  return all;
}
}  // namespace

void assets_arrived() {
  ++arrivals;
  // A listener may add or remove listeners: run a copy.
  auto now = listeners();
  for (auto& [id, fn] : now)
    if (listeners().count(id)) fn();
}

std::uint64_t asset_arrivals() {
  return arrivals;
}

int on_assets_arrived(std::function<void()> listener) {
  listeners()[++next_id] = std::move(listener);
  return next_id;
}

void forget_assets_listener(int id) {
  listeners().erase(id);
}

}  // namespace engine
