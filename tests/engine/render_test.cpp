// The renderer, checked on pixels of a software target: images scaled once, sheet frames,
// opacity down the tree, blending only where a picture lets through what lies below, culling,
// scroll clipping, placement matching bounds, cached text, frames asked for only on a change.
#include <gtest/gtest.h>

#include <functional>

#include "canvas.h"

using namespace engine;
using canvas::at;
using canvas::Canvas;
using canvas::with;

namespace {

// The third image is given no size, yet the count of 1 covers it too: the two 32 x 32 images share
// one scaled copy and the unsized one adds none.
TEST(Images, AreScaledOnceToTheirSizeAndShared) {
  Canvas c;
  auto root =
      with({at(image("pics/red.png", 32, 32), 50, 50), at(image("pics/red.png", 32, 32), 150, 50),
            at(image("pics/red.png"), 100, 150)});
  c.draw(root);
  EXPECT_EQ(c.stats().scaled_images, 1);
  EXPECT_EQ(c.stats().draws, 3);
  EXPECT_EQ(c.at(50, 50).r, 255);
  // Half of 32 is 16, so the image covers x 34 to 66 and the pixel at 67 must still be black.
  EXPECT_EQ(c.at(50 + 17, 50).r, 0);  // 32 wide around x 50
  // The counter runs on across frames, so a value still at 1 after five more draws means the first
  // frame's copy was reused.
  for (int i = 0; i < 5; ++i) c.draw(root);
  EXPECT_EQ(c.stats().scaled_images, 1);
}

// The renderer may stretch a copy it already has while a size keeps changing, and should scale
// again only once the size holds still.
TEST(Images, ASizeAnimatedEveryFrameIsNotScaledEveryFrame) {
  Canvas c;
  auto img = at(image("pics/red.png", 40, 40), 100, 100);
  for (int f = 0; f < 30; ++f) {
    // Sizes run from 40 in the first frame to 40 + 29 * 2 = 98 in the last, so no two frames in a
    // row ask for the same size.
    img->w = img->h = 40 + f * 2.0f;
    c.draw(img);
  }
  EXPECT_EQ(c.stats().scaled_images, 1);
  // Measured before the two still frames below, so this is the stretched copy and not the freshly
  // scaled one.
  const SDL_Rect stretched = c.ink();
  EXPECT_NEAR(stretched.w, 98, 1);  // drawn at its size all the same
  c.draw(img);
  c.draw(img);
  EXPECT_EQ(c.stats().scaled_images, 2);  // held still: scaled for the new size
}

// A 2 x 2 sheet of 10-pixel cells drawn four times its size: filtered, the red cell blends into
// the green one across their edge; unfiltered, every pixel is one cell's colour.
TEST(Images, DrawnAtAScaleAreFilteredUnlessToldNotTo) {
  // The drawn sheet is 80 pixels wide, from x 60 to 140, so the red and green cells of the top row
  // meet at x 100.
  for (bool smooth : {true, false}) {
    Canvas c;
    auto img = at(image("pics/sheet.png", 20, 20), 100, 100);
    img->xscale = img->yscale = 4;
    img->smooth = smooth;
    c.draw(img);
    // One sheet pixel becomes 4 screen pixels, so linear filtering blends between the pixel
    // centres at x 98 and 102. Both samples lie inside that band, and y 80 is the middle of the
    // top row, away from the cells below.
    const canvas::Rgb left = c.at(98, 80), right = c.at(101, 80);
    if (smooth) {
      EXPECT_GT(left.g, 0) << "red beside green";
      EXPECT_GT(right.r, 0) << "green beside red";
    } else {
      EXPECT_EQ(left.r, 255);
      EXPECT_EQ(left.g, 0);
      EXPECT_EQ(right.r, 0);
      EXPECT_EQ(right.g, 255);
    }
  }
}

// Frames are numbered from 1, left to right and then down: 1 and 2 are the top row, 3 and 4 the
// bottom row.
struct FrameCase {
  int frame;
  canvas::Rgb colour;
};
class SheetFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(SheetFrames, AreCellsInReadingOrder) {
  Canvas c;
  // A 10 x 10 cell is drawn at 30 x 30.
  c.draw(at(frame("pics/sheet.png", GetParam().frame, 10, 10, 30, 30), 100, 100));
  const canvas::Rgb p = c.at(100, 100), want = GetParam().colour;
  EXPECT_EQ(p.r, want.r);
  EXPECT_EQ(p.g, want.g);
  EXPECT_EQ(p.b, want.b);
  // The colour at the centre can't show whether a neighbouring cell came along; the width of
  // everything drawn can.
  EXPECT_EQ(c.ink().w, 30);
}

INSTANTIATE_TEST_SUITE_P(TwoByTwo, SheetFrames,
                         ::testing::Values(FrameCase{1, {255, 0, 0}}, FrameCase{2, {0, 255, 0}},
                                           FrameCase{3, {0, 0, 255}},
                                           FrameCase{4, {255, 255, 255}}));

// Opacities multiply, so a white rectangle at 0.5 inside a group at 0.5 gives 255 * 0.5 * 0.5 =
// 63.75 over black.
TEST(Opacity, MultipliesDownTheTree) {
  Canvas c;
  auto g = with({at(rect(40, 40, {255, 255, 255, 255}), 100, 100)});
  g->alpha = 0.5f;
  g->children[0]->alpha = 0.5f;
  c.draw(g);
  EXPECT_NEAR(c.at(100, 100).r, 64, 2);
}

// Each case makes a tree holding one visible-looking rectangle that must cost nothing.
class NothingDrawn : public ::testing::TestWithParam<std::function<NodePtr(NodePtr)>> {};

// The parameter takes a rectangle that would show as it stands and returns the tree to draw.
// Checking the draw count as well as the pixels matters, because a fully transparent draw leaves
// no trace in the picture but still costs a call.
TEST_P(NothingDrawn, ForHiddenTransparentOrOffScreenObjects) {
  Canvas c;
  c.draw(GetParam()(at(rect(40, 40, {255, 255, 255, 255}), 100, 100)));
  EXPECT_EQ(c.stats().draws, 0);
  EXPECT_EQ(c.ink().w, 0);
}

// The off-screen cases use the 40-pixel size: centred on x -30 the rectangle ends at x -10, and
// centred on y 221 it starts at y 201, just below a 200-pixel canvas. The last case ignores the
// rectangle and uses an image whose file can't be found, which must count as no draw.
INSTANTIATE_TEST_SUITE_P(
    Culling, NothingDrawn,
    ::testing::Values(
        [](NodePtr r) {
          r->alpha = 0;
          return r;
        },
        [](NodePtr r) {
          auto g = with({r});
          // The rectangle itself stays opaque here; its parent alone makes it invisible, so the
          // whole branch has to be skipped.
          g->alpha = 0;
          return g;
        },
        [](NodePtr r) {
          auto g = with({r});
          g->visible = false;
          return g;
        },
        [](NodePtr r) {
          // Here the node keeps its full opacity and only the fill colour is transparent, which is
          // a separate reason to skip it.
          r->fill.a = 0;
          return r;
        },
        [](NodePtr r) { return at(r, -30, 100); }, [](NodePtr r) { return at(r, 100, 221); },
        [](NodePtr) { return with({at(image("pics/missing.png", 40, 40), 100, 100)}); }));

// The area holds 144 cells in 36 rows of 4, 1800 pixels tall, while only 100 pixels of that can be
// seen at a time.
TEST(Scroll, DrawsOnlyTheCellsInItsAreaAndClipsToIt) {
  Canvas c;
  auto area = at(scroll(200, 100), 0, 50);
  for (int i = 0; i < 144; ++i) {
    auto cell = frame("pics/sheet.png", i % 4 + 1, 10, 10, 50, 50);
    // With the anchor at the top left corner, a cell's position is its corner, so row and column
    // times 50 tile the area without gaps.
    cell->anchor_x = cell->anchor_y = 0;
    area->insert(at(cell, float(i % 4 * 50), float(i / 4 * 50)));
  }
  // The area then shows content from y 25 to 125, which touches rows 0, 1 and 2: 3 rows of 4 cells
  // make the 12 draws expected below.
  area->scroll_y = 25;  // rows 0 to 2 show, the outer two in part
  c.draw(area);
  EXPECT_EQ(c.stats().draws, 12);
  const SDL_Rect ink = c.ink(0);
  // Row 0 starts 25 pixels above the area and row 2 ends 25 below it, so ink from 50 to 150
  // exactly shows that both are cut at the edge.
  EXPECT_EQ(ink.y, 50);
  EXPECT_EQ(ink.h, 100);
  // One scaled copy per sheet frame: the frame number follows the column, so all rows share the
  // same four.
  EXPECT_EQ(c.stats().scaled_images, 4);
}

// What lies below shows through a picture only where the picture lets it: opaque pictures at full
// opacity replace it, fades, transparent pixels and translucent fills blend with it.
struct BlendCase {
  const char* what;
  // A function instead of a finished node, so that each picture is built while its test runs and
  // not when the suite is registered.
  std::function<NodePtr()> make;
  canvas::Rgb expected;  // over white
};
class Blending : public ::testing::TestWithParam<BlendCase> {};

TEST_P(Blending, ShowsWhatLiesBelowExactlyWhereThePictureLetsIt) {
  Canvas c;
  auto top = GetParam().make();
  top->x = top->y = 100;
  // The white rectangle covers the whole 200 x 200 canvas and comes first in the list, so the
  // picture is drawn over it.
  c.draw(with({at(rect(200, 200, {255, 255, 255, 255}), 100, 100), top}));
  const canvas::Rgb got = c.at(100, 100), want = GetParam().expected;
  EXPECT_NEAR(got.r, want.r, 2) << GetParam().what;
  EXPECT_NEAR(got.g, want.g, 2) << GetParam().what;
  EXPECT_NEAR(got.b, want.b, 2) << GetParam().what;
}

// The expected colours are source * opacity + white * (1 - opacity). Red at 0.5 leaves green and
// blue at about 127, and a blue fill with alpha 128 leaves red and green at 255 * (1 - 128 / 255)
// = 127. The fade may sit on the picture, on its group or in the fill colour, and all three must
// blend.
INSTANTIATE_TEST_SUITE_P(Pictures, Blending,
                         ::testing::Values(BlendCase{"opaque image",
                                                     [] { return image("pics/red.png", 40, 40); },
                                                     {255, 0, 0}},
                                           BlendCase{"opaque image half faded",
                                                     [] {
                                                       auto n = image("pics/red.png", 40, 40);
                                                       n->alpha = 0.5f;
                                                       return n;
                                                     },
                                                     {255, 127, 127}},
                                           BlendCase{"opaque image in a faded group",
                                                     [] {
                                                       auto g = with({image("pics/red.png")});
                                                       g->alpha = 0.5f;
                                                       return g;
                                                     },
                                                     {255, 127, 127}},
                                           BlendCase{"translucent pixels",
                                                     [] { return image("pics/glass.png", 40, 40); },
                                                     {255, 255, 127}},
                                           BlendCase{"opaque plain rectangle",
                                                     [] {
                                                       return rect(40, 40, {0, 255, 0, 255});
                                                     },
                                                     {0, 255, 0}},
                                           BlendCase{"translucent plain rectangle",
                                                     [] {
                                                       return rect(40, 40, {0, 0, 255, 128});
                                                     },
                                                     {127, 127, 255}},
                                           BlendCase{"plain rectangle half faded",
                                                     [] {
                                                       auto n = rect(40, 40, {0, 0, 0, 255});
                                                       n->alpha = 0.5f;
                                                       return n;
                                                     },
                                                     {127, 127, 127}}));

// The three red images have the same file and size and are drawn in the order opaque, faded,
// opaque. Opacity or blending set for the faded one must not carry over to the one after it.
TEST(Blending, OneTextureDrawnOpaqueAndFadedInAFrameIsRightBothTimes) {
  Canvas c;
  auto faded = at(image("pics/red.png", 40, 40), 150, 100);
  faded->alpha = 0.5f;
  c.draw(with({at(rect(200, 200, {255, 255, 255, 255}), 100, 100),
               at(image("pics/red.png", 40, 40), 50, 100), faded,
               at(image("pics/red.png", 40, 40), 100, 100)}));
  // Green tells the cases apart: red hides the white below completely at 0, and lets half of it
  // through at about 127.
  EXPECT_EQ(c.at(50, 100).g, 0);
  EXPECT_NEAR(c.at(150, 100).g, 127, 2);
  EXPECT_EQ(c.at(100, 100).g, 0);
}

// After a frame is drawn, only a change to what the tree shows asks for another.
struct ChangeCase {
  const char* what;
  // Gets the root, the visible text and the hidden rectangle; the red image is reached as the
  // root's first child.
  std::function<void(Node& root, Node& shown, Node& hidden)> change;
  bool wanted;
};
class Changes : public ::testing::TestWithParam<ChangeCase> {};

// A frame is wanted before the first draw, not after it, then as the case says after the change,
// and not again once that change has been drawn.
TEST_P(Changes, AskForAFrameOnlyWhenThePictureWouldDiffer) {
  Canvas c;
  auto shown = at(text("שלום", "fonts/OpenSansHebrew-Regular.ttf", 20), 100, 60);
  auto hidden = at(rect(30, 30, {0, 255, 0, 255}), 50, 50);
  hidden->visible = false;
  auto root = with({at(image("pics/red.png", 40, 40), 100, 100), shown, hidden});
  EXPECT_TRUE(c.renderer->frame_wanted(root)) << "nothing drawn yet";
  c.draw(root);
  EXPECT_FALSE(c.renderer->frame_wanted(root));
  GetParam().change(*root, *shown, *hidden);
  EXPECT_EQ(c.renderer->frame_wanted(root), GetParam().wanted) << GetParam().what;
  // Drawn even when no frame was wanted, so the unchanged cases also check that an extra draw
  // leaves the renderer idle.
  c.draw(root);
  EXPECT_FALSE(c.renderer->frame_wanted(root)) << GetParam().what;
}

// What counts is the value and not the act of writing it: setting x to the 100 it already has asks
// for nothing, and neither does recolouring an object that is hidden. Changes to the list of
// children do count, even when the child added is an empty group.
INSTANTIATE_TEST_SUITE_P(
    Tree, Changes,
    ::testing::Values(
        ChangeCase{"nothing", [](Node&, Node&, Node&) {}, false},
        ChangeCase{"the same value written again", [](Node&, Node& s, Node&) { s.x = 100; }, false},
        ChangeCase{"a move", [](Node&, Node& s, Node&) { s.x += 1; }, true},
        ChangeCase{"a fade", [](Node&, Node& s, Node&) { s.alpha = 0.9f; }, true},
        ChangeCase{"a scale", [](Node& r, Node&, Node&) { r.children[0]->xscale = 1.01f; }, true},
        ChangeCase{"a text", [](Node&, Node& s, Node&) { s.set_text("עולם"); }, true},
        ChangeCase{"a text's colour", [](Node&, Node& s, Node&) { s.color.g = 0; }, true},
        ChangeCase{"another picture",
                   [](Node& r, Node&, Node&) { r.children[0]->resource = "pics/glass.png"; }, true},
        ChangeCase{"a child added", [](Node& r, Node&, Node&) { r.insert(group()); }, true},
        ChangeCase{"a child removed", [](Node&, Node& s, Node&) { s.remove_self(); }, true},
        ChangeCase{"reordered", [](Node& r, Node&, Node&) { r.children[0]->to_front(); }, true},
        ChangeCase{"shown", [](Node&, Node&, Node& h) { h.visible = true; }, true},
        ChangeCase{"a hidden object changed", [](Node&, Node&, Node& h) { h.fill.r = 9; }, false},
        ChangeCase{"faded out", [](Node&, Node& s, Node&) { s.alpha = 0; }, true}));

// With no further change to the tree, the renderer itself has to keep asking for frames until the
// last size has its own scaled copy; otherwise the stretched picture would stay on screen.
TEST(Changes, AnImageStretchedWhileItsSizeMovedIsScaledAfreshAfterItStops) {
  Canvas c;
  auto img = at(image("pics/red.png", 40, 40), 100, 100);
  auto root = with({img});
  for (int f = 0; f < 10; ++f) {
    img->w = img->h = 40 + f * 2.0f;
    c.draw(root);
  }
  // Taken as a baseline, so the check below counts just the scaling done after the size stops at
  // 58.
  const long long scaled = c.stats().scaled_images;
  // The limit of 10 ends the loop if the renderer never goes idle, and the checks after it then
  // report that instead of hanging.
  int frames = 0;
  while (c.renderer->frame_wanted(root) && frames < 10) c.draw(root), ++frames;
  EXPECT_GT(frames, 0);
  EXPECT_LT(frames, 10);
  EXPECT_EQ(c.stats().scaled_images, scaled + 1) << "the last size scaled once, then idle";
}

// Where the renderer draws an object is where touches find it.
class Placement : public ::testing::TestWithParam<std::function<NodePtr(NodePtr)>> {};

// The parameter places the rectangle in a tree and returns the root. The rectangle is the only
// thing with ink, so what the canvas shows can be compared directly with the bounds the node
// reports.
TEST_P(Placement, MatchesTheBoundsOnScreen) {
  Canvas c;
  auto r = rect(20, 20, {255, 255, 255, 255});
  auto root = GetParam()(r);
  c.draw(root);
  const Node::Rect b = r->bounds();
  const SDL_Rect ink = c.ink();
  EXPECT_NEAR(ink.x, b.x, 1);
  EXPECT_NEAR(ink.y, b.y, 1);
  EXPECT_NEAR(ink.w, b.w, 1);
  EXPECT_NEAR(ink.h, b.h, 1);
}

// Each tree moves the 20 x 20 rectangle by another rule. In the scaled group its centre (10, 10)
// lands at (30 + 10 * 2, 40 + 10 * 1.5) = (50, 55) and it grows to 40 x 30. In the scroll area its
// centre lands at (20 + 50, 20 + 80 - 30) = (70, 70).
INSTANTIATE_TEST_SUITE_P(Trees, Placement,
                         ::testing::Values([](NodePtr r) { return at(r, 100, 100); },
                                           [](NodePtr r) {
                                             // Anchored at its top right corner, the rectangle
                                             // covers x 80 to 100 and y 100 to 120.
                                             r->anchor_x = 1, r->anchor_y = 0;
                                             return at(r, 100, 100);
                                           },
                                           [](NodePtr r) {
                                             auto g = with({at(r, 10, 10)});
                                             g->xscale = 2, g->yscale = 1.5f;
                                             return at(g, 30, 40);
                                           },
                                           [](NodePtr r) {
                                             auto s = with({at(r, 50, 80)}, scroll(150, 150));
                                             s->scroll_y = 30;
                                             return at(s, 20, 20);
                                           },
                                           [](NodePtr r) {
                                             r->xscale = -1;  // mirrored in place
                                             return at(r, 60, 60);
                                           }));

// Rotation is in degrees. A 60 x 10 bar turned by 90 around its centre becomes 10 x 60, so its top
// edge is at 100 - 30 = 70.
TEST(Images, TurnAroundTheirAnchor) {
  Canvas c;
  auto bar = at(image("pics/red.png", 60, 10), 100, 100);
  bar->rotation = 90;
  c.draw(bar);
  const SDL_Rect ink = c.ink();
  EXPECT_NEAR(ink.w, 10, 1);
  EXPECT_NEAR(ink.h, 60, 1);
  EXPECT_NEAR(ink.y, 70, 1);
}

// Rendering text is counted apart from drawing it: 600 frames of 20 lines must need just one
// rendering per line. The number in each line makes all the strings different, so no two lines
// could share a rendering.
TEST(Text, IsRenderedOnceUntilItChanges) {
  Canvas c(300, 600);
  auto screen = group();
  for (int i = 0; i < 20; ++i)
    screen->insert(
        at(text("שורה " + std::to_string(i + 1) + " של חידון: abc", test_assets::regular, 20), 150,
           15.0f + i * 29));
  for (int f = 0; f < 600; ++f) {
    screen->children[f % 20]->alpha = f % 2 ? 1.0f : 0.8f;  // moving and fading is no change
    screen->children[f % 20]->x = 150.0f + f % 7;
    c.draw(screen);
  }
  EXPECT_EQ(c.stats().text_renders, 20);
  // Only the line whose words changed is rendered again, which brings the count from 20 to 21.
  screen->children[3]->set_text("שונה");
  c.draw(screen);
  EXPECT_EQ(c.stats().text_renders, 21);
}

struct AlignCase {
  Align align;
  bool right;  // which edge the lines share
};
class TextAlign : public ::testing::TestWithParam<AlignCase> {};

// Two lines of very different length are drawn, and the outermost bright column of each is
// compared on the side where they should align.
TEST_P(TextAlign, LinesOfAParagraphShareTheEdge) {
  Canvas c(400, 200);
  auto t = text("שורה ארוכה מאוד\nקצר", test_assets::regular, 32, {255, 255, 255, 255},
                GetParam().align);
  c.draw(at(t, 200, 100));
  int first_edge = -1, second_edge = -1;
  // The paragraph is centred on y 100, so its first line lies above this row and its second below.
  const int middle = 100;
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      // Skips the background and the faint pixels at the rim of the letters.
      if (c.at(x, y).brightness() <= 100) continue;
      // An edge of -1 means no ink found yet. Right alignment keeps the largest x of a line, left
      // alignment the smallest.
      int& edge = y < middle ? first_edge : second_edge;
      if (GetParam().right)
        edge = std::max(edge, x);
      else if (edge < 0 || x < edge)
        edge = x;
    }
  // Without these, two lines that drew nothing would both stay at -1 and pass as aligned.
  ASSERT_GE(first_edge, 0);
  ASSERT_GE(second_edge, 0);
  // Letters leave different amounts of space beside them, so the ink can be a few pixels apart
  // even when the lines are aligned.
  EXPECT_NEAR(first_edge, second_edge, 4);
}

INSTANTIATE_TEST_SUITE_P(Edges, TextAlign,
                         ::testing::Values(AlignCase{Align::Right, true},
                                           AlignCase{Align::Left, false}));

// The rectangle covers x 50 to 150 and y 80 to 120. With radius 20 its left end is a half circle
// around (70, 100).
TEST(Rects, HaveSoftRoundCornersAndAWipeFadesTowardsItsEdge) {
  Canvas c;
  auto r = at(rect(100, 40, {255, 255, 255, 255}, 20), 100, 100);
  c.draw(r);
  EXPECT_EQ(c.at(50, 80).r, 0);  // outside the corner's curve
  EXPECT_EQ(c.at(100, 100).r, 255);
  // The middle of this pixel is 18.5 across and 7.5 up from (70, 100), a distance of about 19.96,
  // so the curve of radius 20 runs through it.
  const int edge = c.at(51, 92).r;  // on the curve: partly covered
  EXPECT_GT(edge, 0);
  EXPECT_LT(edge, 255);

  // Square corners again, so that the wipe alone decides the brightness along the row.
  r->corner_radius = 0;
  r->wipe = Node::Wipe::ToLeft;
  c.draw(r);
  // The wipe runs from nothing at the left edge to full at the right, so brightness follows the
  // distance from x 50: about 0, half and full at the three samples.
  EXPECT_LT(c.at(50, 100).r, 10);
  EXPECT_NEAR(c.at(100, 100).r, 128, 4);
  EXPECT_GT(c.at(149, 100).r, 245);
}

// Rectangles larger than the screen (a backdrop) draw the part on screen, corners and fade
// where the whole shape has them.
TEST(Rects, LargerThanTheScreenDrawTheirVisiblePart) {
  Canvas c;
  auto backdrop = at(rect(100000, 100000, {255, 255, 255, 255}), 100, 100);
  c.draw(backdrop);
  EXPECT_EQ(c.at(0, 0).r, 255);
  EXPECT_EQ(c.at(199, 199).r, 255);

  // Oversized in one direction only: the width is cut to the canvas's 200 while the height stays
  // 10.
  auto strip = at(rect(100000, 10, {255, 255, 255, 255}), 100, 100);
  c.draw(strip);
  EXPECT_EQ(c.ink().w, 200);
  EXPECT_EQ(c.ink().h, 10);

  // The corner's curve is centred on (70, 70) with radius 50, and (21, 21) is about 69 away from
  // it. The other three corners are off screen, so (199, 199) must be solid and not rounded where
  // the canvas ends.
  auto corner = at(rect(300, 300, {255, 255, 255, 255}, 50), 170, 170);  // from (20, 20)
  c.draw(corner);
  EXPECT_EQ(c.at(21, 21).r, 0);  // outside its one visible corner's curve
  EXPECT_EQ(c.at(100, 100).r, 255);
  EXPECT_EQ(c.at(199, 199).r, 255);

  // The shape spans x -100 to 300, so x 100 is halfway through the fade. A fade fitted to the
  // visible part would also give half there, which is why the ends are sampled below.
  auto fade = at(rect(400, 40, {255, 255, 255, 255}), 100, 100);  // from x = -100
  fade->wipe = Node::Wipe::ToLeft;
  c.draw(fade);
  EXPECT_NEAR(c.at(100, 100).r, 128, 4);
  fade->xscale = -1;  // mirrored, the fade turns with it
  c.draw(fade);
  EXPECT_NEAR(c.at(100, 100).r, 128, 4);
  // Mirrored, brightness falls from left to right: x 0 is a quarter of the way in, at about 191,
  // and x 199 three quarters, at about 64.
  EXPECT_GT(c.at(0, 100).r, 160);
  EXPECT_LT(c.at(199, 100).r, 96);
  EXPECT_EQ(c.stats().failed_draws, 0);
}

TEST(Fields, ShowThePlaceholderInGreyAndACaretWithTheKeyboard) {
  Canvas c(400, 100);
  auto f = at(field(300, 60, "כינוי", test_assets::regular, 30), 200, 50);
  c.draw(f);
  const SDL_Rect placeholder = c.ink();
  ASSERT_GT(placeholder.w, 0);
  int brightest = 0;
  // Looks along the field's middle row for its brightest pixel; below 200 means grey, since white
  // would reach 255.
  for (int x = 0; x < c.w; ++x) brightest = std::max(brightest, c.at(x, 50).brightness());
  EXPECT_LT(brightest, 200);

  // With no placeholder and no keyboard the field must leave no ink at all, so whatever appears
  // after it gets focus is the caret.
  f->placeholder.clear();
  c.draw(f);
  EXPECT_EQ(c.ink().w, 0);
  f->focused = true;
  f->color = {255, 255, 255, 255};
  c.draw(f);
  EXPECT_GT(c.ink().h, 20);  // the caret
}

TEST(Screenshots, WriteTheFrameAsAPng) {
  Canvas c;
  c.draw(at(rect(40, 40, {10, 200, 30, 255}), 100, 100));
  const std::string path = canvas::assets() + "/shot.png";
  ASSERT_TRUE(write_png(c.sdl, c.w, c.h, path));
  SDL_Surface* back = IMG_Load(path.c_str());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->w, 200);
  // The loaded file may come in another pixel layout, so it is converted before its pixels are
  // read as 32-bit values.
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(back, SDL_PIXELFORMAT_ARGB8888, 0);
  // The pitch is in bytes, so dividing by 4 gives pixels and the index picks row 100, column 100.
  // The mask drops alpha, and 10, 200, 30 in hex are 0A, C8, 1E.
  EXPECT_EQ(static_cast<Uint32*>(argb->pixels)[100 * argb->pitch / 4 + 100] & 0xFFFFFF, 0x0AC81Eu);
  SDL_FreeSurface(argb);
  SDL_FreeSurface(back);
}

TEST(Caches, ObjectsMayOutliveTheRenderer) {
  // Set by hand because the text and the image are made here before there is a Canvas.
  set_assets_dir(canvas::assets());
  auto t = at(text("שלום", test_assets::regular, 30), 100, 100);
  auto img = at(image("pics/red.png", 20, 20), 50, 50);
  {
    // This Canvas ends with the block while the text and image live on. SDL textures die with
    // their renderer, so nothing kept from this draw may be used in the next one.
    Canvas c;
    c.draw(with({t, img}));
    EXPECT_EQ(c.stats().draws, 2);
  }
  Canvas again;
  again.draw(with({t, img}));
  EXPECT_EQ(again.stats().text_renders, 1);  // a new renderer makes its own textures
  EXPECT_EQ(again.stats().draws, 2);
}

}  // namespace
