// The local rewarded-video provider: a full-screen placeholder "video" with a countdown, drawn
// above everything, that pays the reward when it has played to its end.
#include "engine/ads.h"

#include "engine/loop.h"
#include "engine/node.h"
#include "engine/platform.h"
#include "engine/program.h"
#include "engine/scene.h"

namespace engine {

namespace {

class LocalAds : public Ads {
 public:
  LocalAds(Loop& loop, SceneManager& scenes, const Platform& platform, int load_ms, int play_ms)
      : loop_(loop), scenes_(scenes), platform_(platform), load_ms_(load_ms), play_ms_(play_ms) {}

  void start(const std::string&, Handler handler) override {
    handler_ = std::move(handler);
    loop_.post([this] {
      if (handler_) handler_(Event::Started);
    });
  }

  void load(const std::string&, bool) override {
    if (loaded_ || loading_) return;
    loading_ = true;
    TweenSpec t;
    t.time = load_ms_;
    t.keep_on_cancel_all = true;
    t.on_complete = [this] { loading_ = false, loaded_ = true; };
    loop_.tweens().to(std::move(t));
  }

  bool is_loaded() const override { return loaded_; }

  void show() override {
    if (!loaded_) return;
    loaded_ = false;
    auto& layer = scenes_.top_layer();
    auto video = group();
    auto bg = rect(100000, 100000, {10, 10, 20, 255});
    bg->modal = true;
    bg->on_touch = [](const Touch&) { return true; };
    video->insert(bg);
    const float w = platform_.content_width(), h = platform_.content_height();
    auto title = text(program().video_title, program().bold_font, w / 16, {255, 255, 255, 255});
    title->x = w / 2, title->y = h * 0.42f;
    video->insert(title);
    auto count =
        text(std::to_string(play_ms_ / 1000), program().heavy_font, w / 6, {255, 244, 44, 255});
    count->x = w / 2, count->y = h * 0.52f;
    video->insert(count);
    layer->insert(video);
    std::weak_ptr<Node> weak_count = count;
    std::weak_ptr<Node> weak_video = video;
    TweenSpec tick;
    tick.time = 1000;
    tick.iterations = play_ms_ / 1000;
    tick.keep_on_cancel_all = true;
    auto left = std::make_shared<int>(play_ms_ / 1000);
    tick.on_repeat = [weak_count, left] {
      if (auto c = weak_count.lock()) c->set_text(std::to_string(--*left));
    };
    tick.on_complete = [this, weak_video] {
      if (auto v = weak_video.lock()) v->remove_self();
      if (handler_) handler_(Event::Reward);
    };
    loop_.tweens().to(std::move(tick));
  }

 private:
  Loop& loop_;
  SceneManager& scenes_;
  const Platform& platform_;
  int load_ms_, play_ms_;
  Handler handler_;
  bool loaded_ = false, loading_ = false;
};

}  // namespace

std::unique_ptr<Ads> make_local_ads(Loop& loop, SceneManager& scenes, const Platform& platform,
                                    int load_ms, int play_ms) {
  return std::make_unique<LocalAds>(loop, scenes, platform, load_ms, play_ms);
}

}  // namespace engine
