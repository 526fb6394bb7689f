// Drawing tests' fixture: the engine's renderer over an in-memory software target, pixels read
// back, and an assets folder holding the game's fonts and a few small generated pictures.
#pragma once

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/node.h"
#include "engine/render.h"
#include "engine/screenshot.h"
#include "engine/text.h"
#include "tests/engine/assets.h"

namespace canvas {

struct Rgb {
  int r, g, b;
  int brightness() const { return std::max({r, g, b}); }
};

// A w x h picture of one colour, or a sheet of 2 x 2 cells of `cell` pixels, red, green, blue
// and white in reading order.
inline void write_picture(const std::string& path, int w, int h, Uint32 argb, int cell = 0) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_FillRect(s, nullptr, argb);
  if (cell > 0) {
    const Uint32 cells[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    for (int i = 0; i < 4; ++i) {
      SDL_Rect r{i % 2 * cell, i / 2 * cell, cell, cell};
      SDL_FillRect(s, &r, cells[i]);
    }
  }
  IMG_SavePNG(s, path.c_str());
  SDL_FreeSurface(s);
}

// Made once per test program, removed at exit.
struct TempAssets {
  std::string path;
  TempAssets() {
    char name[] = "/tmp/chidon-draw-XXXXXX";
    path = mkdtemp(name);
    std::filesystem::create_directory_symlink(std::string(test_assets::folder) + "/fonts",
                                              path + "/fonts");
    std::filesystem::create_directory(path + "/pics");
    write_picture(path + "/pics/red.png", 64, 64, 0xFFFF0000);
    write_picture(path + "/pics/glass.png", 64, 64, 0x80FFFF00);
    write_picture(path + "/pics/sheet.png", 20, 20, 0, 10);
  }
  ~TempAssets() { std::filesystem::remove_all(path); }
};

inline const std::string& assets() {
  static const TempAssets dir;
  return dir.path;
}

// `n` placed at (x, y); `kids` inserted into `parent`.
inline engine::NodePtr at(engine::NodePtr n, float x, float y) {
  n->x = x, n->y = y;
  return n;
}
inline engine::NodePtr with(std::initializer_list<engine::NodePtr> kids,
                            engine::NodePtr parent = engine::group()) {
  for (auto& k : kids) parent->insert(k);
  return parent;
}

// A black w x h content area drawn by the engine's renderer in software.
struct Canvas {
  explicit Canvas(int w = 200, int h = 200) : w(w), h(h) {
    engine::set_assets_dir(assets());
    sdl = engine::make_software_renderer(w, h, &target);
    renderer = std::make_unique<engine::Renderer>(sdl);
    renderer->set_viewport(float(w), float(h));
    renderer->set_background(0, 0, 0);
  }
  ~Canvas() {
    renderer.reset();
    SDL_DestroyRenderer(sdl);
    SDL_FreeSurface(target);
  }
  void draw(const engine::NodePtr& root) {
    renderer->draw(root);
    SDL_RenderFlush(sdl);
  }
  Rgb at(int x, int y) const {
    const Uint32 p = static_cast<const Uint32*>(target->pixels)[y * target->pitch / 4 + x];
    Uint8 r, g, b;
    SDL_GetRGB(p, target->format, &r, &g, &b);
    return {r, g, b};
  }
  // The smallest box holding every pixel brighter than `threshold`; w 0 when none is.
  SDL_Rect ink(int threshold = 40) const {
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (at(x, y).brightness() > threshold)
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    return x1 < 0 ? SDL_Rect{0, 0, 0, 0} : SDL_Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  }
  const engine::Renderer::Stats& stats() const { return renderer->stats(); }

  int w, h;
  SDL_Surface* target = nullptr;
  SDL_Renderer* sdl = nullptr;
  std::unique_ptr<engine::Renderer> renderer;
};

}  // namespace canvas
