// Pictures made ahead: what a tree would show is read and scaled before it is drawn, so that its
// first frame reads no file and scales nothing, draws the same pixels, and the work keeps to the
// spare time it is given and to the image budget.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "canvas.h"

using namespace engine;
using canvas::at;
using canvas::Canvas;
using canvas::with;

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point no_end = Clock::time_point::max();

std::vector<Uint32> pixels(const Canvas& c) {
  const auto* p = static_cast<const Uint32*>(c.target->pixels);
  return {p, p + c.target->pitch / 4 * c.h};
}

// Every way a picture is drawn: a file at its own size, scaled, a sheet's cell, a cell scaled,
// and half faded in.
NodePtr every_kind() {
  auto faded = at(image("pics/glass.png", 30, 30), 150, 150);
  faded->alpha = 0.5f;
  return with({at(image("pics/red.png"), 50, 50), at(image("pics/red.png", 37, 21), 150, 50),
               at(frame("pics/sheet.png", 2, 10, 10, 10, 10), 50, 150),
               at(frame("pics/sheet.png", 3, 10, 10, 44, 44), 100, 120), faded});
}

TEST(Prepared, PicturesAreDrawnWithoutReadingOrScalingAndLookTheSame) {
  Canvas drawn;
  drawn.draw(every_kind());

  Canvas ahead;
  ahead.renderer->prepare(every_kind());
  EXPECT_FALSE(ahead.renderer->prepare_some(no_end)) << "nothing left";
  EXPECT_EQ(ahead.stats().prepared_images, 5);
  const auto before = ahead.stats();
  ahead.draw(every_kind());
  EXPECT_EQ(ahead.stats().decoded_images, before.decoded_images);
  EXPECT_EQ(ahead.stats().scaled_images, before.scaled_images);
  EXPECT_EQ(before.scaled_images, drawn.stats().scaled_images) << "the same textures, made ahead";
  EXPECT_EQ(pixels(ahead), pixels(drawn));
}

TEST(Prepared, OnlyWhatWouldShowIsMade) {
  Canvas c;
  auto area = at(scroll(200, 100), 100, 50);
  area->insert(at(image("pics/red.png", 20, 20), 100, 50));   // in the window
  area->insert(at(image("pics/red.png", 21, 21), 100, 250));  // below it
  auto hidden = at(image("pics/red.png", 22, 22), 100, 150);
  hidden->visible = false;
  c.renderer->prepare(with({area, hidden, at(image("pics/red.png", 23, 23), 500, 150)}));
  c.renderer->prepare_some(no_end);
  EXPECT_EQ(c.stats().prepared_images, 1);

  // Scrolled into view, the picture below is read when it is drawn.
  area->scroll_y = 200;
  const auto read = c.stats().decoded_images;
  c.draw(area);
  EXPECT_EQ(c.stats().decoded_images, read + 1);
}

TEST(Prepared, TheWorkStopsWhenToldAndGoesOnLater) {
  Canvas c;
  c.renderer->prepare(
      with({at(image("pics/red.png", 10, 10), 50, 50), at(image("pics/red.png", 11, 11), 80, 50),
            at(image("pics/red.png", 12, 12), 110, 50)}));
  int asked = 0;
  const auto one_each = [&] { return ++asked % 2 == 0; };  // yes, no, yes, no...
  EXPECT_TRUE(c.renderer->prepare_some(no_end, one_each));
  EXPECT_EQ(c.stats().prepared_images, 1);
  EXPECT_TRUE(c.renderer->prepare_some(Clock::now(), {})) << "its time is up: all left to do";
  EXPECT_EQ(c.stats().prepared_images, 1);
  EXPECT_TRUE(c.renderer->prepare_some(no_end, one_each));
  EXPECT_EQ(c.stats().prepared_images, 2);
  EXPECT_FALSE(c.renderer->prepare_some(no_end));
  EXPECT_EQ(c.stats().prepared_images, 3);
}

TEST(Prepared, PicturesBeyondTheImageBudgetAreLeftToDrawing) {
  Canvas c;
  // Ten pictures of 4 MB each, where the budget is 32 MiB.
  auto tree = group();
  for (int i = 0; i < 10; ++i) tree->insert(at(image("pics/red.png", 1000 + i, 1000), 100, 100));
  c.renderer->prepare(tree);
  c.renderer->prepare_some(no_end);
  EXPECT_EQ(c.stats().prepared_images, 8);
  c.draw(tree);
  EXPECT_EQ(c.stats().decoded_images, 1) << "the other two are scaled as they are drawn";
  EXPECT_EQ(c.stats().scaled_images, 10);
}

TEST(Prepared, FilesReadElsewhereGiveTheSamePictures) {
  Canvas drawn;
  drawn.draw(every_kind());

  Canvas ahead;
  ahead.renderer->decode_elsewhere(true);
  ahead.renderer->prepare(every_kind());
  // The reading threads are waited for, in slices, with a bound in real time.
  const auto give_up = Clock::now() + std::chrono::seconds(10);
  while (ahead.renderer->prepare_some(Clock::now() + std::chrono::milliseconds(20)) &&
         Clock::now() < give_up) {
  }
  EXPECT_EQ(ahead.stats().prepared_images, 5);
  const auto read = ahead.stats().decoded_images;
  ahead.draw(every_kind());
  EXPECT_EQ(ahead.stats().decoded_images, read);
  EXPECT_EQ(pixels(ahead), pixels(drawn));
}

// A scroll area 200 x 100 over twenty rows of two pictures 50 apart, each picture a size of its
// own, so that each is read and scaled for itself.
NodePtr rows_area() {
  auto area = at(scroll(200, 100), 100, 50);
  for (int row = 0; row < 20; ++row)
    for (int col = 0; col < 2; ++col)
      area->insert(at(image("pics/red.png", 40 + col, 30 + row), 50 + 100 * col, 25 + 50 * row));
  return area;
}

// Lets the reading threads finish what they were handed, with a bound in real time.
void finish(Renderer& r) {
  const auto give_up = Clock::now() + std::chrono::seconds(10);
  while (r.prepare_some(Clock::now() + std::chrono::milliseconds(20)) && Clock::now() < give_up) {
  }
}

TEST(Prepared, AMovingAreaHasTheWindowAheadOfItMadeBeforeItShows) {
  struct Case {
    const char* what;
    float start, before, step;  // where the area stands, and how far it moves in two frames
    bool ahead;                 // whether the window beyond the last move comes without reading
  };
  const Case cases[] = {
      {"moving down", 0, 0, 10, true},
      {"moving up", 500, 0, -10, true},
      {"turning back", 300, 10, -10, true},
      {"standing still", 200, 0, 0, false},
  };
  for (const Case& k : cases) {
    for (const bool elsewhere : {false, true}) {
      SCOPED_TRACE(std::string(k.what) + (elsewhere ? ", read elsewhere" : ", read here"));
      Canvas c;
      c.renderer->decode_elsewhere(elsewhere);
      auto area = rows_area();
      area->scroll_y = k.start;
      c.draw(area);
      area->scroll_y += k.before;
      c.draw(area);
      area->scroll_y += k.step;
      c.draw(area);
      finish(*c.renderer);
      EXPECT_EQ(c.stats().prepared_images > 0, k.ahead);

      // The next window, a little further on in the direction of motion.
      const float next = k.step < 0 ? -100 : 100;
      area->scroll_y += next;
      const auto before = c.stats();
      c.draw(area);
      EXPECT_EQ(c.stats().scaled_images == before.scaled_images, k.ahead);
      if (k.ahead) EXPECT_EQ(c.stats().decoded_images, before.decoded_images);

      Canvas fresh;
      auto same = rows_area();
      same->scroll_y = area->scroll_y;
      fresh.draw(same);
      EXPECT_EQ(pixels(c), pixels(fresh));
    }
  }
}

TEST(Prepared, AnAreaDraggedThroughMoreThanTheBudgetIsNeverKeptWaiting) {
  // Sixty pictures of 1 MB, where the budget is 32 MiB: those left behind make room for those
  // ahead, and every frame of the drag draws what was made for it.
  Canvas c;
  auto area = at(scroll(200, 200), 100, 100);
  for (int i = 0; i < 60; ++i)
    area->insert(at(image("pics/red.png", 1000, 250 + i), 100, 125 + 250 * i));
  c.draw(area);
  const auto first = c.stats();
  long long most_kept = 0;
  for (area->scroll_y = 0; area->scroll_y < 59 * 250; area->scroll_y += 50) {
    c.draw(area);
    c.renderer->prepare_some(no_end);
    most_kept = std::max(most_kept, c.stats().kept_bytes);
  }
  EXPECT_LE(most_kept, 32ll << 20);
  EXPECT_EQ(c.stats().decoded_images, first.decoded_images) << "no file was read to draw";
  EXPECT_GE(c.stats().prepared_images, 58);
}

}  // namespace
