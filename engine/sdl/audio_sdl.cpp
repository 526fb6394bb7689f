// SDL_mixer audio: music streams on the reserved music channel, effects on the other channels.
// The game numbers channels from 1; channel 1 is the music stream.
#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <map>

#include "engine/app.h"
#include "engine/audio.h"
#include "engine/late_assets.h"
#include "engine/text.h"

namespace engine {

namespace {

// Log times come from the app's loop clock; without an app they are 0, so logging still works.
long long clock_ms() {
  return has_app() ? app().loop.now() : 0;
}

class SdlAudio : public Audio {
 public:
  bool open() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) return false;
    opened_ = true;
    Mix_Init(MIX_INIT_MP3);
    Mix_AllocateChannels(16);
    arrivals_ = on_assets_arrived([this] {
      if (!pending_music_.empty()) start_music(pending_music_);
    });
    return true;
  }
  ~SdlAudio() override {
    // opened_ stays false when open() fails, which keeps the mixer calls below from running
    // without a device.
    if (!opened_) return;
    // The listener captures `this`, so it goes first; playback is then halted before the sounds it
    // uses are freed, and the device closes last.
    forget_assets_listener(arrivals_);
    Mix_HaltMusic();
    Mix_HaltChannel(-1);
    for (auto& [_, c] : chunks_) Mix_FreeChunk(c);
    if (music_) Mix_FreeMusic(music_);
    Mix_CloseAudio();
  }
  void reserve_channels(int count) override {
    reserved_ = count;
    Mix_ReserveChannels(count);
  }
  void set_volume(int channel, float volume) override {
    log_.push_back({AudioEvent::Volume, {}, channel, volume, clock_ms()});
    // Scales 0..1 to the mixer's 0..128, dropping the fraction: 0.5 gives 64.
    const int v = int(volume * MIX_MAX_VOLUME);
    if (channel == 1)
      Mix_VolumeMusic(v);
    else
      Mix_Volume(channel - 1, v);
  }
  void play_music(const std::string& resource, int channel) override {
    log_.push_back({AudioEvent::PlayMusic, resource, channel, 1, clock_ms()});
    start_music(resource);
  }
  void play(const std::string& resource) override {
    log_.push_back({AudioEvent::Play, resource, -1, 1, clock_ms()});
    // -1 takes a free unreserved channel; with none free the effect is dropped, though the log
    // already has it.
    if (Mix_Chunk* c = chunk(resource)) Mix_PlayChannel(-1, c, 0);
  }
  void stop(int channel) override {
    log_.push_back({AudioEvent::Stop, {}, channel, 1, clock_ms()});
    if (channel == 1) {
      // Forgets music still waiting for its file, or a later arrival would start it after the
      // stop.
      pending_music_.clear();
      Mix_HaltMusic();
    } else {
      // Game channel 3 is mixer channel 2; 0 would become -1, which halts all effect channels.
      Mix_HaltChannel(channel - 1);
    }
  }
  bool can_load(const std::string& resource) override { return chunk(resource) != nullptr; }

 private:
  // Music whose file has not arrived yet (the page's later assets) starts when it does.
  void start_music(const std::string& resource) {
    Mix_HaltMusic();
    if (music_) Mix_FreeMusic(music_);
    music_ = Mix_LoadMUS((assets_dir() + "/" + resource).c_str());
    // On a retry `resource` refers to pending_music_ itself, so the path must be built before this
    // assignment.
    pending_music_ = music_ ? std::string() : resource;
    if (music_) Mix_PlayMusic(music_, -1);
  }

  Mix_Chunk* chunk(const std::string& resource) {
    auto it = chunks_.find(resource);
    if (it != chunks_.end()) return it->second;
    Mix_Chunk* c = Mix_LoadWAV((assets_dir() + "/" + resource).c_str());
    // Failures are not cached, so a file that arrives later loads on the next call.
    if (c) chunks_[resource] = c;
    return c;
  }
  std::map<std::string, Mix_Chunk*> chunks_;
  Mix_Music* music_ = nullptr;
  std::string pending_music_;
  int arrivals_ = 0;
  int reserved_ = 0;
  bool opened_ = false;
};

}  // namespace

std::unique_ptr<Audio> make_sdl_audio() {
  auto a = std::make_unique<SdlAudio>();
  if (a->open()) return a;
  SDL_Log("no audio device: %s; playing silently", SDL_GetError());
  return make_null_audio();
}

}  // namespace engine
