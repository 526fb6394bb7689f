// The audio log both backends share, and the null backend that only records (headless runs).
#include "engine/audio.h"

#include <SDL2/SDL_mixer.h>

#include <algorithm>

#include "engine/app.h"
#include "engine/text.h"

namespace engine {

std::string Audio::music_on(int channel) const {
  for (auto it = log_.rbegin(); it != log_.rend(); ++it) {
    if (it->channel != channel) continue;
    if (it->kind == AudioEvent::PlayMusic) return it->resource;
    if (it->kind == AudioEvent::Stop) return {};
  }
  return {};
}

void Audio::keep_log(std::size_t limit) {
  log_limit_ = limit;
  while (log_.size() > log_limit_) log_.pop_front();
  unread_ = std::min(unread_, log_.size());
}

void Audio::record(AudioEvent event) {
  if (log_limit_ == 0) return;
  if (log_.size() == log_limit_) log_.pop_front();
  log_.push_back(std::move(event));
  unread_ = std::min(unread_ + 1, log_.size());
}

std::vector<AudioEvent> Audio::read_new() {
  std::vector<AudioEvent> out(log_.end() - std::ptrdiff_t(unread_), log_.end());
  unread_ = 0;
  return out;
}

namespace {

long long clock_ms() {
  return has_app() ? app().loop.now() : 0;
}

class NullAudio : public Audio {
 public:
  void reserve_channels(int) override {}
  void set_volume(int channel, float volume) override {
    record({AudioEvent::Volume, {}, channel, volume, clock_ms()});
  }
  void play_music(const std::string& resource, int channel) override {
    record({AudioEvent::PlayMusic, resource, channel, 1, clock_ms()});
  }
  void play(const std::string& resource) override {
    record({AudioEvent::Play, resource, -1, 1, clock_ms()});
  }
  void stop(int channel) override { record({AudioEvent::Stop, {}, channel, 1, clock_ms()}); }
  bool can_load(const std::string& resource) override {
    // Decoding checks that the file is a sound, not only that it exists.
    const std::string path = assets_dir() + "/" + resource;
    if (Mix_Chunk* c = Mix_LoadWAV(path.c_str())) {
      Mix_FreeChunk(c);
      return true;
    }
    SDL_RWops* rw = SDL_RWFromFile(path.c_str(), "rb");
    if (!rw) return false;
    SDL_RWclose(rw);
    return true;
  }
};

}  // namespace

std::unique_ptr<Audio> make_null_audio() {
  return std::make_unique<NullAudio>();
}

}  // namespace engine
