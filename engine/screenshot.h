// Frames as files and frames without a screen: a PNG of what a renderer has drawn, and a
// software renderer that draws into memory, for the headless backend and tests.
#pragma once

#include <string>

struct SDL_Renderer;
struct SDL_Surface;

namespace engine {

// Writes the content area (w x h content units) of the frame drawn so far, before it is
// presented, as a PNG of w x h pixels.
bool write_png(SDL_Renderer* renderer, int w, int h, const std::string& path);

// A renderer drawing into a w x h ARGB surface in memory; needs no video device. The caller
// destroys the renderer, then frees *out_surface.
SDL_Renderer* make_software_renderer(int w, int h, SDL_Surface** out_surface);

}  // namespace engine
