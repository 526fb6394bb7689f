// PNG screenshots of a renderer's frame and the in-memory software renderer of headless runs.
#include "engine/screenshot.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <algorithm>
#include <cmath>

namespace engine {

bool write_png(SDL_Renderer* renderer, int w, int h, const std::string& path) {
  if (!renderer || w <= 0 || h <= 0) return false;
  int out_w = 0, out_h = 0;
  if (SDL_GetRendererOutputSize(renderer, &out_w, &out_h) != 0 || out_w <= 0 || out_h <= 0)
    return false;
  // With a logical size, reading the whole target reads the letterboxed content area in real
  // pixels; work out its size the way SDL placed it.
  int read_w = out_w, read_h = out_h;
  int logical_w = 0, logical_h = 0;
  SDL_RenderGetLogicalSize(renderer, &logical_w, &logical_h);
  if (logical_w > 0 && logical_h > 0) {
    const float scale = std::min(float(out_w) / logical_w, float(out_h) / logical_h);
    read_w = std::min(out_w, int(std::floor(logical_w * scale)));
    read_h = std::min(out_h, int(std::floor(logical_h * scale)));
  }
  SDL_Surface* shot = SDL_CreateRGBSurfaceWithFormat(0, out_w, out_h, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!shot) return false;
  bool ok = SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, shot->pixels,
                                 shot->pitch) == 0;
  SDL_Surface* out = shot;
  if (ok && (read_w != w || read_h != h)) {
    out = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Rect from{0, 0, read_w, read_h};
    ok = out && SDL_BlitScaled(shot, &from, out, nullptr) == 0;
  }
  if (ok) {
    // The frame is opaque; drop whatever alpha the target kept.
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(out, SDL_PIXELFORMAT_RGB24, 0);
    ok = rgb && IMG_SavePNG(rgb, path.c_str()) == 0;
    if (rgb) SDL_FreeSurface(rgb);
  }
  if (out && out != shot) SDL_FreeSurface(out);
  SDL_FreeSurface(shot);
  return ok;
}

SDL_Renderer* make_software_renderer(int w, int h, SDL_Surface** out_surface) {
  SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!target) return nullptr;
  SDL_Renderer* r = SDL_CreateSoftwareRenderer(target);
  if (!r) {
    SDL_FreeSurface(target);
    return nullptr;
  }
  if (out_surface) *out_surface = target;
  return r;
}

}  // namespace engine
