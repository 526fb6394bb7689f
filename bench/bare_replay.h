// The limit a renderer is held to: the picture it drew in a frame, recorded copy by copy with the
// clip each was made under, and drawn again by bare SDL calls the cheapest way SDL offers.
#pragma once

#include <SDL2/SDL.h>

#include <vector>

#include "engine/render.h"
#include "engine/render_cache.h"

namespace bench {

struct ClippedCopy {
  engine::CopyRecord copy;
  bool clipped;
  SDL_Rect clip;
};

// While it lives, every copy any renderer makes lands in `out` (emptied first, its room kept, so
// that recording in a timed frame allocates nothing once warm).
class CopyRecorder {
 public:
  CopyRecorder(SDL_Renderer* sdl, std::vector<ClippedCopy>& out) {
    out.clear();
    engine::observe_copies([sdl, &out](const engine::CopyRecord& c) {
      ClippedCopy k{c, SDL_RenderIsClipEnabled(sdl) == SDL_TRUE, {}};
      if (k.clipped) SDL_RenderGetClipRect(sdl, &k.clip);
      out.push_back(k);
    });
  }
  ~CopyRecorder() { engine::observe_copies(nullptr); }
  CopyRecorder(const CopyRecorder&) = delete;
  CopyRecorder& operator=(const CopyRecorder&) = delete;
};

// One frame of `root` as the renderer draws it, recorded.
inline std::vector<ClippedCopy> record(engine::Renderer& r, const engine::NodePtr& root) {
  std::vector<ClippedCopy> copies;
  CopyRecorder recording(r.sdl(), copies);
  r.draw(root);
  return copies;
}

// One piece of a picture drawn the cheapest way SDL offers: an opaque picture at full opacity
// copied without blending, a plain colour filled.
inline void bare_piece(SDL_Renderer* sdl, const engine::CopyRecord& c) {
  const SDL_BlendMode blend = c.opaque && c.alpha == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND;
  if (!c.texture) {
    SDL_SetRenderDrawColor(sdl, c.colour.r, c.colour.g, c.colour.b, c.colour.a);
    SDL_SetRenderDrawBlendMode(sdl, blend);
    SDL_RenderFillRect(sdl, &c.dst);
    return;
  }
  SDL_SetTextureAlphaMod(c.texture, c.alpha);
  SDL_SetTextureBlendMode(c.texture, blend);
  SDL_RenderCopy(sdl, c.texture, c.has_src ? &c.src : nullptr, &c.dst);
}

// The same frame as the bare loop: clear, then each piece under its clip, then flush so that the
// software renderer's queue has really been drawn.
inline void bare_frame(SDL_Renderer* sdl, const std::vector<ClippedCopy>& copies) {
  SDL_RenderSetClipRect(sdl, nullptr);
  SDL_SetRenderDrawColor(sdl, 58, 74, 195, 255);
  SDL_RenderClear(sdl);
  bool clipped = false;
  SDL_Rect clip{};
  for (const ClippedCopy& k : copies) {
    if (k.clipped != clipped || (clipped && !SDL_RectEquals(&k.clip, &clip))) {
      clipped = k.clipped, clip = k.clip;
      SDL_RenderSetClipRect(sdl, clipped ? &clip : nullptr);
    }
    bare_piece(sdl, k.copy);
  }
  SDL_RenderFlush(sdl);
}

}  // namespace bench
