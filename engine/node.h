// The display tree: images, sheet frames, texts, rounded rectangles, groups, scroll areas and
// text fields, each remembering the resource path or logical text it was made from.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

struct Color {
  std::uint8_t r = 255, g = 255, b = 255, a = 255;
  bool operator==(const Color&) const = default;
};

enum class NodeKind { Image, Frame, Text, Rect, Group, Scroll, Field };
enum class Align { Left, Center, Right };

enum class TouchPhase { Began, Ended, Cancelled };
struct Touch {
  TouchPhase phase;
  float x, y;  // content coordinates
};

class Node;
using NodePtr = std::shared_ptr<Node>;

class Node : public std::enable_shared_from_this<Node> {
 public:
  explicit Node(NodeKind kind);
  ~Node();

  const NodeKind kind;
  const int id;  // unique in the run; the automation bridge names nodes by it

  // Placement: (x, y) is where the anchor point sits in the parent's coordinates.
  float x = 0, y = 0, w = 0, h = 0;
  float anchor_x = 0.5f, anchor_y = 0.5f;
  float alpha = 1, xscale = 1, yscale = 1, rotation = 0;
  bool visible = true;
  std::string tag;   // free use by the game (an option key, an emoji name)
  std::string name;  // free use by the game and tests

  // Image and Frame.
  std::string resource;  // e.g. "ui/play_alone.png"
  int frame = 0;         // 1-based frame of a sheet
  int frame_w = 0, frame_h = 0;
  // Filtered when drawn at a scale. Off, the nearest pixel is taken: several times cheaper in
  // software, and alike to the eye for soft pictures such as a blurred backdrop.
  bool smooth = true;

  // Text and Field. `text` is the logical text (Hebrew in reading order).
  std::string text;
  std::string font;  // a resource path; every text and field names its own
  float font_size = 24;
  Color color{255, 255, 255, 255};
  Align align = Align::Center;
  float wrap_width = 0;  // 0: one line, no wrapping
  bool rtl = true;       // paragraph direction for bidi

  // Rect: fill, rounded corners, and an optional wipe that fades the fill out towards an edge.
  Color fill{0, 0, 0, 255};
  float corner_radius = 0;
  enum class Wipe { None, ToLeft, ToRight } wipe = Wipe::None;

  // Group and Scroll.
  std::vector<NodePtr> children;
  Node* parent = nullptr;
  float scroll_y = 0;  // Scroll: how far the content has moved up

  // Field: a single-line native text input.
  std::string placeholder;
  bool focused = false;
  std::function<void(const std::string&)> on_submit;

  // Touch. A node takes touches when it is visible, its effective alpha is above 0 and it has
  // a handler. on_touch returns true when it took the touch.
  std::function<bool(const Touch&)> on_touch;
  std::function<void()> on_tap;
  bool modal = false;  // a modal layer takes every touch that reaches it

  // Tree operations.
  void insert(const NodePtr& child);
  void remove_self();
  void remove_all();
  void to_front();
  NodePtr shared() { return shared_from_this(); }

  // The text with its layout measured again (w and h become the laid-out size).
  void set_text(const std::string& t);

  // Effective values up the tree.
  float effective_alpha() const;
  bool effectively_visible() const;
  // Bounds on screen in content coordinates (scale included, rotation ignored).
  struct Rect {
    float x, y, w, h;
    bool contains(float px, float py) const {
      return px >= x && py >= y && px < x + w && py < y + h;
    }
  };
  Rect bounds() const;
  // Parent-to-screen transform of this node's own coordinate frame.
  void local_to_screen(float& px, float& py) const;

  // Renderer-owned cache (text layout, scaled texture); cleared when the node goes away.
  struct Cache;
  std::unique_ptr<Cache, void (*)(Cache*)> cache{nullptr, nullptr};
};

// Factories. Sizes are content units; an image made with w or h 0 takes the file's size.
NodePtr group();
NodePtr image(const std::string& resource, float w = 0, float h = 0);
NodePtr frame(const std::string& sheet, int frame, int frame_w, int frame_h, float w, float h);
NodePtr text(const std::string& t, const std::string& font, float size, Color color = {},
             Align align = Align::Center, float wrap_width = 0);
NodePtr rect(float w, float h, Color fill, float corner_radius = 0);
NodePtr scroll(float w, float h);
NodePtr field(float w, float h, const std::string& placeholder, const std::string& font,
              float font_size);

// Native size of an image file (pixels), from the asset folder; {0,0} when it can't be read.
struct Size {
  float w = 0, h = 0;
};
Size image_size(const std::string& resource);

// Every live node, for the automation bridge and tests.
void visit(const NodePtr& root, const std::function<void(Node&)>& fn);
NodePtr find_by_resource(const NodePtr& root, const std::string& resource);
NodePtr find_by_text(const NodePtr& root, const std::string& text);
std::vector<NodePtr> find_all(const NodePtr& root, const std::function<bool(const Node&)>& pred);

}  // namespace engine
