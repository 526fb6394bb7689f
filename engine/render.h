// Draws the display tree with an SDL renderer (textures cached per file, size and text; nothing
// drawn off screen or transparent) and tells whether a new frame would show anything new.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "engine/node.h"

struct SDL_Renderer;

namespace engine {

class Renderer {
 public:
  explicit Renderer(SDL_Renderer* sdl);
  ~Renderer();

  void set_viewport(float content_w, float content_h) {
    content_w_ = content_w, content_h_ = content_h;
  }
  // Clears to the background colour and draws the tree. A scroll area that moved since the last
  // frame asks for the pictures of its next window in the direction it moves, nearest first, to
  // be made by prepare_some() before any noted by prepare(); read elsewhere, they are handed to
  // the reading threads at once and their textures made by the next frame or prepare_some().
  void draw(const NodePtr& root);
  // Whether drawing `root` now would show anything but the last frame drawn: what the tree
  // shows, the background, newly arrived assets, or an image still to be scaled to its size.
  // Asked before each draw; a frame drawn without asking first is taken as unknown.
  bool frame_wanted(const NodePtr& root);
  void set_background(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    bg_r_ = r, bg_g_ = g, bg_b_ = b;
  }

  // Takes note of the pictures `tree` would show where it stands (on screen and inside its
  // scroll areas' windows; opacity aside, since what fades in is drawn soon), to be made by
  // prepare_some(): a screen built ahead and never shown then opens without reading or scaling
  // them. Notes taken earlier and not yet made come after these.
  void prepare(const NodePtr& tree);
  // Makes the pictures asked for (those about to scroll into view, then those noted), one at a
  // time, until `until` or until `interrupted` says so (asked before each). A noted picture that
  // would take the kept textures over their budget is passed over; one about to scroll into view
  // takes the room of what was drawn longest ago. Whether some are left.
  bool prepare_some(std::chrono::steady_clock::time_point until,
                    const std::function<bool()>& interrupted = {});
  // On: the files of the pictures asked for are read and scaled on threads of their own, and
  // prepare_some() (or the next frame, waiting for none) makes their textures, waiting for them
  // no later than `until`. Off (the default, and the only way in the browser): prepare_some()
  // does all of it.
  void decode_elsewhere(bool on);

  struct Stats {
    long long draws = 0;            // textures copied this frame
    long long text_renders = 0;     // text textures made, in all
    long long scaled_images = 0;    // image textures made at a drawn size, in all
    long long failed_draws = 0;     // shapes that could not be made, in all
    long long decoded_images = 0;   // picture files read to draw them, in all
    long long prepared_images = 0;  // pictures made before they were drawn, in all
    long long kept_bytes = 0;       // what the image budget holds now
  };
  const Stats& stats() const { return stats_; }
  SDL_Renderer* sdl() const { return sdl_; }

 private:
  std::uint64_t digest(const NodePtr& root) const;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  SDL_Renderer* sdl_;
  float content_w_ = 1080, content_h_ = 1920;
  std::uint8_t bg_r_ = 58, bg_g_ = 74, bg_b_ = 195;
  Stats stats_;
};

}  // namespace engine
