/* The cheapest page that puts the game's first scene on a phone's screen with the same
   libraries: it reads the question bank, decodes the login screen's pictures, lays out one line
   of the game's font and draws them once, then tells the page when that frame was drawn. */
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <SDL2/SDL_ttf.h>
#include <emscripten.h>
#include <emscripten/html5.h>
#include <sqlite3.h>
#include <stdio.h>

/* Reads every row of the bank as start-up does; the count keeps the reads from being dropped. */
static int read_bank(void) {
  sqlite3* db = NULL;
  sqlite3_stmt* rows = NULL;
  int count = 0;
  if (sqlite3_open_v2("/assets/sqlite.db", &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK) return -1;
  if (sqlite3_prepare_v2(db, "SELECT * FROM quests", -1, &rows, NULL) == SQLITE_OK) {
    while (sqlite3_step(rows) == SQLITE_ROW)
      for (int c = 0; c < sqlite3_column_count(rows); ++c) count += sqlite3_column_bytes(rows, c) > 0;
    sqlite3_finalize(rows);
  }
  sqlite3_close(db);
  return count;
}

static SDL_Texture* picture(SDL_Renderer* r, const char* path) {
  SDL_Surface* s = IMG_Load(path);
  if (!s) {
    fprintf(stderr, "bare page: %s: %s\n", path, IMG_GetError());
    return NULL;
  }
  SDL_Texture* t = SDL_CreateTextureFromSurface(r, s);
  SDL_FreeSurface(s);
  return t;
}

/* Draws `t` `width` pixels wide, its centre at (cx, cy), keeping its proportions. */
static void put(SDL_Renderer* r, SDL_Texture* t, float width, float cx, float cy) {
  int w = 0, h = 0;
  if (!t || SDL_QueryTexture(t, NULL, NULL, &w, &h) != 0 || w == 0) return;
  const float height = width * (float)h / (float)w;
  SDL_FRect at = {cx - width / 2, cy - height / 2, width, height};
  SDL_RenderCopyF(r, t, NULL, &at);
}

int main(void) {
  double css_w = 0, css_h = 0;
  emscripten_get_element_css_size("#canvas", &css_w, &css_h);
  const double ratio = emscripten_get_device_pixel_ratio();
  const int W = (int)(css_w * ratio + 0.5), H = (int)(css_h * ratio + 0.5);
  if (SDL_Init(SDL_INIT_VIDEO) != 0 || TTF_Init() != 0) {
    fprintf(stderr, "bare page: %s\n", SDL_GetError());
    return 1;
  }
  IMG_Init(IMG_INIT_PNG);
  SDL_Window* window = SDL_CreateWindow("bare", 0, 0, W, H, 0);
  SDL_Renderer* r = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  if (!r) r = SDL_CreateRenderer(window, -1, 0);
  const int rows = read_bank();

  SDL_Texture* bg = picture(r, "/assets/ui/bg.png");
  SDL_Texture* logo = picture(r, "/assets/ui/logo.png");
  SDL_Texture* heading = picture(r, "/assets/ui/choose_nickname_text.png");
  SDL_Texture* box = picture(r, "/assets/ui/textbox.png");
  SDL_Texture* button = picture(r, "/assets/ui/loginbutt.png");
  TTF_Font* font = TTF_OpenFont("/assets/fonts/OpenSansHebrew-Regular.ttf", (int)(0.055f * W));
  TTF_Font* bold = TTF_OpenFont("/assets/fonts/OpenSansHebrew-Bold.ttf", (int)(0.05f * W));
  SDL_Texture* hint = NULL;
  if (font) {
    SDL_Color grey = {128, 128, 128, 255};
    SDL_Surface* s = TTF_RenderUTF8_Blended(font, "\xd7\x99\xd7\x95\xd7\xa0\xd7\x99\xd7\x9b", grey);
    if (s) hint = SDL_CreateTextureFromSurface(r, s), SDL_FreeSurface(s);
  }

  const float cx = W / 2.0f, cy = H / 2.0f;
  SDL_RenderClear(r);
  SDL_Rect screen = {0, 0, W, H};
  if (bg) SDL_RenderCopy(r, bg, NULL, &screen);
  put(r, logo, 0.6f * W, cx, cy - 0.55f * W);
  put(r, heading, 0.76f * W, cx, cy - 0.3f * W);
  put(r, box, 0.8f * W, cx, cy + 0.08f * W);
  put(r, hint, 0.2f * W, cx, cy + 0.08f * W);
  put(r, button, 0.5f * W, cx, cy + 0.34f * W);
  SDL_RenderPresent(r);
  EM_ASM({ window.bareFirstFrame = ({at : performance.now(), rows : $0, bold : $1}); }, rows,
         bold != NULL);
  return 0;
}
