// Rewarded videos: where a phone platform's advertising SDK plugs in. The local provider shows a
// short full-screen placeholder video with a countdown and then pays the reward.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace engine {

class Ads {
 public:
  enum class Event { Started, Reward };
  using Handler = std::function<void(Event)>;

  virtual ~Ads() = default;
  virtual void start(const std::string& app_id, Handler handler) = 0;
  virtual void load(const std::string& ad_unit_id, bool child_safe) = 0;
  virtual bool is_loaded() const = 0;
  virtual void show() = 0;
};

class SceneManager;
class Loop;
class Platform;
// The local provider: starts at once, loads a video in `load_ms`, plays it for `play_ms`.
std::unique_ptr<Ads> make_local_ads(Loop& loop, SceneManager& scenes, const Platform& platform,
                                    int load_ms = 1000, int play_ms = 5000);

}  // namespace engine
