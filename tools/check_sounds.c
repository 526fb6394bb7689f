/* Loads every generated sound the way the game does (effects as SDL_mixer chunks,
 * loops as music) and checks each loop's decoded seam; exits non-zero on any failure. */
/* Build and run (see tools/gen_sounds.py):
 *   cc -O2 -o /tmp/check_sounds tools/check_sounds.c $(pkg-config --cflags --libs SDL2_mixer)
 *   SDL_AUDIODRIVER=dummy /tmp/check_sounds assets/sounds
 */
#include <SDL.h>
#include <SDL_mixer.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kRate = 44100, kChannels = 2 };

typedef struct {
  const char* path;
  int music;
} Sound;

static const Sound kSounds[] = {
    {"button3.mp3", 0},
    {"money.mp3", 0},
    {"correct.wav", 0},
    {"correct.mp3", 0},
    {"wrong.wav", 0},
    {"incorrect.wav", 0},
    {"tick.wav", 0},
    {"swipe.wav", 0},
    {"searching.wav", 0},
    {"victory.mp3", 0},
    {"lose.mp3", 0},
    {"letsplay.mp3", 0},
    {"emojis/vemo_happy.mp3", 0},
    {"emojis/vemo_cry.mp3", 0},
    {"emojis/vemo_angry.mp3", 0},
    {"emojis/vemo_sleep.mp3", 0},
    {"emojis/vemo_shock.mp3", 0},
    {"emojis/vemo_laugh.mp3", 0},
    {"emojis/vemo_inlove.mp3", 0},
    {"lobby2.mp3", 1},
    {"battle1.mp3", 1},
    {"battle2.mp3", 1},
    {"battle3.mp3", 1},
    {"battle4.mp3", 1},
};

/* The jump from the last frame back to the first must look like any other step
 * of the music: a click would be larger than nearly every step in the loop. */
static int check_seam(const Mix_Chunk* chunk, double* seconds) {
  const Sint16* s = (const Sint16*)chunk->abuf;
  size_t frames = chunk->alen / (sizeof(Sint16) * kChannels);
  *seconds = (double)frames / kRate;
  if (frames < 2) return 0;
  int seam = 0;
  for (int c = 0; c < kChannels; ++c) {
    int jump = abs(s[c] - s[(frames - 1) * kChannels + c]);
    if (jump > seam) seam = jump;
  }
  size_t below = 0, steps = 0;
  for (size_t i = 1; i < frames; ++i) {
    for (int c = 0; c < kChannels; ++c) {
      below += abs(s[i * kChannels + c] - s[(i - 1) * kChannels + c]) < seam;
      ++steps;
    }
  }
  double rank = 100.0 * below / steps;
  printf("  seam jump %d, above %.2f%% of steps", seam, rank);
  return rank <= 99.9;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: SDL_AUDIODRIVER=dummy %s SOUNDS_DIR\n", argv[0]);
    return 2;
  }
  if (SDL_Init(SDL_INIT_AUDIO) != 0 || (Mix_Init(MIX_INIT_MP3) & MIX_INIT_MP3) == 0 ||
      Mix_OpenAudio(kRate, AUDIO_S16SYS, kChannels, 1024) != 0) {
    fprintf(stderr, "cannot open audio: %s\n", Mix_GetError());
    return 1;
  }
  int failures = 0;
  for (size_t i = 0; i < sizeof kSounds / sizeof kSounds[0]; ++i) {
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", argv[1], kSounds[i].path);
    /* Every file must decode in full as a chunk; loops must also open as music. */
    Mix_Chunk* chunk = Mix_LoadWAV(path);
    int ok = chunk != NULL;
    double seconds = chunk ? (double)chunk->alen / (sizeof(Sint16) * kChannels) / kRate : 0.0;
    printf("%-24s %s", kSounds[i].path, kSounds[i].music ? "music" : "chunk");
    if (ok && kSounds[i].music) {
      Mix_Music* music = Mix_LoadMUS(path);
      ok = music != NULL;
      if (music) Mix_FreeMusic(music);
      if (ok && !check_seam(chunk, &seconds)) {
        printf("  CLICK AT SEAM");
        ok = 0;
      }
    }
    printf("  %.3f s  %s\n", seconds, ok ? "ok" : Mix_GetError());
    if (chunk) Mix_FreeChunk(chunk);
    failures += !ok;
  }
  Mix_CloseAudio();
  Mix_Quit();
  SDL_Quit();
  printf("%d of %zu failed\n", failures, sizeof kSounds / sizeof kSounds[0]);
  return failures ? 1 : 0;
}
