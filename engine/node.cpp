// Display tree operations: insertion and removal, effective opacity and visibility, and the
// transforms that give every object its bounds on screen.
#include "engine/node.h"

#include <SDL2/SDL_image.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <map>

#include "engine/text.h"

namespace engine {

namespace {
std::atomic<int> next_node_id{1};
}

Node::Node(NodeKind k) : kind(k), id(next_node_id++) {}

Node::~Node() {
  for (auto& c : children) c->parent = nullptr;
}

void Node::insert(const NodePtr& child) {
  if (!child || child.get() == this) return;
  if (child->parent) child->remove_self();
  child->parent = this;
  children.push_back(child);
}

void Node::remove_self() {
  if (!parent) return;
  auto& siblings = parent->children;
  auto keep = shared_from_this();  // the sibling list may hold the last reference
  siblings.erase(std::remove(siblings.begin(), siblings.end(), keep), siblings.end());
  parent = nullptr;
}

void Node::remove_all() {
  for (auto& c : children) c->parent = nullptr;
  children.clear();
}

void Node::to_front() {
  if (!parent) return;
  auto keep = shared_from_this();
  auto& siblings = parent->children;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), keep), siblings.end());
  siblings.push_back(keep);
}

void Node::set_text(const std::string& t) {
  text = t;
  if (kind != NodeKind::Text) return;
  auto layout = layout_text(text, font, font_size, wrap_width, rtl);
  w = layout.w;
  h = layout.h;
}

float Node::effective_alpha() const {
  float a = alpha;
  for (const Node* p = parent; p; p = p->parent) a *= p->alpha;
  return std::clamp(a, 0.0f, 1.0f);
}

bool Node::effectively_visible() const {
  for (const Node* p = this; p; p = p->parent)
    if (!p->visible) return false;
  return true;
}

void Node::local_to_screen(float& px, float& py) const {
  if (kind == NodeKind::Scroll) {
    px += x - anchor_x * w;
    py += y - anchor_y * h - scroll_y;
  } else {
    px = x + px * xscale;
    py = y + py * yscale;
  }
  if (parent) parent->local_to_screen(px, py);
}

Node::Rect Node::bounds() const {
  float x0 = x - anchor_x * w * xscale, y0 = y - anchor_y * h * yscale;
  float x1 = x0 + w * xscale, y1 = y0 + h * yscale;
  if (parent) {
    parent->local_to_screen(x0, y0);
    parent->local_to_screen(x1, y1);
  }
  return {std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0)};
}

NodePtr group() {
  auto n = std::make_shared<Node>(NodeKind::Group);
  n->anchor_x = n->anchor_y = 0;
  return n;
}

NodePtr image(const std::string& resource, float w, float h) {
  auto n = std::make_shared<Node>(NodeKind::Image);
  n->resource = resource;
  if (w <= 0 || h <= 0) {
    Size s = image_size(resource);
    if (w <= 0 && h <= 0) {
      w = s.w, h = s.h;
    } else if (w <= 0) {
      w = s.h > 0 ? h * s.w / s.h : h;
    } else {
      h = s.w > 0 ? w * s.h / s.w : w;
    }
  }
  n->w = w;
  n->h = h;
  return n;
}

NodePtr frame(const std::string& sheet, int frame_no, int frame_w, int frame_h, float w, float h) {
  auto n = std::make_shared<Node>(NodeKind::Frame);
  n->resource = sheet;
  n->frame = frame_no;
  n->frame_w = frame_w;
  n->frame_h = frame_h;
  n->w = w;
  n->h = h;
  return n;
}

NodePtr text(const std::string& t, const std::string& font, float size, Color color, Align align,
             float wrap_width) {
  auto n = std::make_shared<Node>(NodeKind::Text);
  n->font = font;
  n->font_size = size;
  n->color = color;
  n->align = align;
  n->wrap_width = wrap_width;
  n->set_text(t);
  return n;
}

NodePtr rect(float w, float h, Color fill, float corner_radius) {
  auto n = std::make_shared<Node>(NodeKind::Rect);
  n->w = w;
  n->h = h;
  n->fill = fill;
  n->corner_radius = corner_radius;
  return n;
}

NodePtr scroll(float w, float h) {
  auto n = std::make_shared<Node>(NodeKind::Scroll);
  n->w = w;
  n->h = h;
  n->anchor_x = n->anchor_y = 0;
  return n;
}

NodePtr field(float w, float h, const std::string& placeholder, const std::string& font,
              float font_size) {
  auto n = std::make_shared<Node>(NodeKind::Field);
  n->w = w;
  n->h = h;
  n->placeholder = placeholder;
  n->font = font;
  n->font_size = font_size;
  n->color = {0, 0, 0, 255};
  return n;
}

Size image_size(const std::string& resource) {
  static std::map<std::string, Size> known;
  if (auto it = known.find(resource); it != known.end()) return it->second;
  Size s;
  const std::string path = assets_dir() + "/" + resource;
  // A PNG's size is in its header; decoding the whole picture just to lay out a screen is waste.
  if (std::ifstream in(path, std::ios::binary); in) {
    unsigned char head[24] = {};
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (in.read(reinterpret_cast<char*>(head), 24) && std::equal(sig, sig + 8, head) &&
        std::equal(head + 12, head + 16, "IHDR")) {
      auto be32 = [&](int o) {
        return float(std::uint32_t(head[o]) << 24 | std::uint32_t(head[o + 1]) << 16 |
                     std::uint32_t(head[o + 2]) << 8 | std::uint32_t(head[o + 3]));
      };
      s = {be32(16), be32(20)};
      known[resource] = s;
      return s;
    }
  }
  if (SDL_Surface* surf = IMG_Load(path.c_str())) {
    s = {float(surf->w), float(surf->h)};
    SDL_FreeSurface(surf);
  }
  known[resource] = s;
  return s;
}

void visit(const NodePtr& root, const std::function<void(Node&)>& fn) {
  if (!root) return;
  fn(*root);
  // Copy: the visitor may change the tree.
  auto kids = root->children;
  for (auto& c : kids) visit(c, fn);
}

std::vector<NodePtr> find_all(const NodePtr& root, const std::function<bool(const Node&)>& pred) {
  std::vector<NodePtr> out;
  visit(root, [&](Node& n) {
    if (pred(n)) out.push_back(n.shared_from_this());
  });
  return out;
}

NodePtr find_by_resource(const NodePtr& root, const std::string& resource) {
  auto all = find_all(root, [&](const Node& n) { return n.resource == resource; });
  return all.empty() ? nullptr : all.back();
}

NodePtr find_by_text(const NodePtr& root, const std::string& t) {
  auto all = find_all(root, [&](const Node& n) { return n.text == t; });
  return all.empty() ? nullptr : all.back();
}

}  // namespace engine
