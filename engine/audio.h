// Audio: reserved channels with a volume, music streamed on a channel looping without end,
// sound effects and stopping a channel, and a bounded log of them where one is asked for.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace engine {

struct AudioEvent {
  enum Kind { Play, PlayMusic, Stop, Volume } kind;
  std::string resource;  // empty for Stop and Volume
  int channel = -1;      // -1: any free channel
  float volume = 1;
  long long at_ms = 0;  // loop time
};

class Audio {
 public:
  virtual ~Audio() = default;
  // Keeps channels 1..count out of the way of sound effects.
  virtual void reserve_channels(int count) = 0;
  virtual void set_volume(int channel, float volume) = 0;
  // Streams music on `channel`, looping without end.
  virtual void play_music(const std::string& resource, int channel) = 0;
  // A sound effect on a free channel that is not reserved.
  virtual void play(const std::string& resource) = 0;
  virtual void stop(int channel) = 0;
  // Checks that the file loads (start-up refuses to go on without its sounds).
  virtual bool can_load(const std::string& resource) = 0;

  // The latest `limit` plays, stops and volume changes, for tests and the automation bridge;
  // none are kept until this is called (a player's game would gather them forever).
  void keep_log(std::size_t limit);
  const std::deque<AudioEvent>& log() const { return log_; }
  void clear_log() { log_.clear(), unread_ = 0; }
  // The events logged since the last call (the automation bridge's reads).
  std::vector<AudioEvent> read_new();
  // What plays on a channel as far as the log tells (empty when stopped).
  std::string music_on(int channel) const;

 protected:
  void record(AudioEvent event);

 private:
  std::deque<AudioEvent> log_;
  std::size_t log_limit_ = 0;
  std::size_t unread_ = 0;  // at the log's end
};

std::unique_ptr<Audio> make_null_audio();
std::unique_ptr<Audio> make_sdl_audio();  // falls back to null when no audio device opens

}  // namespace engine
