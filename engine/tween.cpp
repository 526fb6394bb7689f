// Tween bookkeeping: one queue entry per tween at its next step time, so the loop can jump from
// step to step; values are written into targets whenever the loop samples.
#include <algorithm>
#include <cmath>
#include <queue>
#include <unordered_map>

#include "engine/loop.h"
#include "engine/node.h"

namespace engine {

double ease(Easing easing, double t) {
  t = std::clamp(t, 0.0, 1.0);
  switch (easing) {
    case Easing::Linear:
      return t;
    case Easing::InQuad:
      return t * t;
    case Easing::OutQuad:
      return t * (2 - t);
    case Easing::InOutQuad:
      return t < 0.5 ? 2 * t * t : -1 + (4 - 2 * t) * t;
    case Easing::OutBack: {
      const double s = 1.70158;
      const double u = t - 1;
      return u * u * ((s + 1) * u + s) + 1;
    }
    case Easing::ThereAndBack:
      return t < 0.5 ? 2 * t : 2 - 2 * t;
  }
  return t;
}

namespace {

constexpr int kProps = 8;

float* prop(Node& n, int i) {
  switch (i) {
    case 0:
      return &n.alpha;
    case 1:
      return &n.x;
    case 2:
      return &n.y;
    case 3:
      return &n.w;
    case 4:
      return &n.h;
    case 5:
      return &n.xscale;
    case 6:
      return &n.yscale;
    default:
      return &n.rotation;
  }
}

const std::optional<float>& spec_prop(const TweenSpec& s, int i) {
  switch (i) {
    case 0:
      return s.alpha;
    case 1:
      return s.x;
    case 2:
      return s.y;
    case 3:
      return s.w;
    case 4:
      return s.h;
    case 5:
      return s.xscale;
    case 6:
      return s.yscale;
    default:
      return s.rotation;
  }
}

struct Rec {
  TweenId id;
  TweenSpec spec;
  bool has_target;
  Ms begin;      // start of the first iteration
  int done = 0;  // iterations finished
  bool started = false;
  bool dead = false;
  float from[kProps] = {};
  Ms iteration_start() const { return begin + Ms(done) * spec.time; }
  Ms next_time() const { return started ? iteration_start() + spec.time : begin; }
};

// Steps due at the same moment run in the order their tweens were made.
struct Due {
  Ms at;
  TweenId id;
  bool operator>(const Due& o) const { return at != o.at ? at > o.at : id > o.id; }
};

}  // namespace

struct Tweens::Impl {
  Loop& loop;
  std::unordered_map<TweenId, std::unique_ptr<Rec>> recs;
  std::vector<Rec*> order;  // creation order, for sampling
  std::priority_queue<Due, std::vector<Due>, std::greater<>> queue;
  TweenId next_id = 1;

  explicit Impl(Loop& l) : loop(l) {}

  void push(Rec& r) { queue.push({r.next_time(), r.id}); }

  void start(Rec& r) {
    r.started = true;
    if (auto t = r.spec.target.lock()) {
      for (int i = 0; i < kProps; ++i)
        if (spec_prop(r.spec, i)) r.from[i] = *prop(*t, i);
    }
  }

  void write(Rec& r, double progress) {
    auto t = r.spec.target.lock();
    if (!t) return;
    const double k = ease(r.spec.easing, progress);
    for (int i = 0; i < kProps; ++i)
      if (const auto& to = spec_prop(r.spec, i))
        *prop(*t, i) = float(r.from[i] + (double(*to) - r.from[i]) * k);
  }

  void kill(Rec& r) {
    r.dead = true;
    // Callbacks may own the last reference to things the tween touches; drop them now.
    r.spec.on_repeat = nullptr;
    r.spec.on_complete = nullptr;
  }

  void collect() {
    std::erase_if(order, [](Rec* r) { return r->dead; });
    std::erase_if(recs, [](auto& kv) { return kv.second->dead; });
  }
};

Tweens::Tweens(Loop& loop) : impl_(std::make_unique<Impl>(loop)) {}
Tweens::~Tweens() = default;

TweenId Tweens::to(TweenSpec spec) {
  auto& im = *impl_;
  // A repeating step of no length would never let time move on.
  if (spec.time <= 0 && spec.iterations != 1) spec.time = 1;
  spec.time = std::max<Ms>(spec.time, 0);
  auto rec = std::make_unique<Rec>();
  rec->id = im.next_id++;
  rec->has_target = !spec.target.expired();
  rec->begin = im.loop.now() + std::max<Ms>(spec.delay, 0);
  rec->spec = std::move(spec);
  Rec& r = *rec;
  im.recs.emplace(r.id, std::move(rec));
  im.order.push_back(&r);
  if (r.begin == im.loop.now()) im.start(r);
  im.push(r);
  return r.id;
}

void Tweens::cancel(TweenId id) {
  auto it = impl_->recs.find(id);
  if (it != impl_->recs.end()) impl_->kill(*it->second);
}

void Tweens::cancel_tag(const std::string& tag) {
  for (Rec* r : impl_->order)
    if (!r->dead && r->spec.tag == tag) impl_->kill(*r);
}

void Tweens::cancel_all() {
  for (Rec* r : impl_->order)
    if (!r->dead && !r->spec.keep_on_cancel_all) impl_->kill(*r);
}

bool Tweens::running(TweenId id) const {
  auto it = impl_->recs.find(id);
  return it != impl_->recs.end() && !it->second->dead;
}

std::size_t Tweens::count() const {
  return std::count_if(impl_->order.begin(), impl_->order.end(), [](Rec* r) { return !r->dead; });
}

std::optional<Ms> Tweens::next_due() const {
  auto& q = impl_->queue;
  while (!q.empty()) {
    auto it = impl_->recs.find(q.top().id);
    if (it != impl_->recs.end() && !it->second->dead) return q.top().at;
    q.pop();
  }
  return std::nullopt;
}

void Tweens::run_due(Ms now) {
  auto& im = *impl_;
  while (!im.queue.empty() && im.queue.top().at <= now) {
    Due d = im.queue.top();
    im.queue.pop();
    auto it = im.recs.find(d.id);
    if (it == im.recs.end() || it->second->dead) continue;
    Rec& r = *it->second;
    if (!r.started) {
      im.start(r);
      im.push(r);
      continue;
    }
    // The end of an iteration: its final value, then its callbacks.
    if (r.has_target) im.write(r, 1.0);
    ++r.done;
    const bool last = r.spec.iterations > 0 && r.done >= r.spec.iterations;
    if (!last) im.push(r);
    auto on_repeat = r.spec.on_repeat;  // the callback may cancel this very tween
    if (on_repeat) on_repeat();
    if (last && !r.dead) {
      auto on_complete = std::move(r.spec.on_complete);
      im.kill(r);
      if (on_complete) on_complete();
    } else if (!last && !r.dead && r.has_target && r.spec.easing != Easing::ThereAndBack) {
      // Each iteration starts again from the values the tween started from.
      if (auto t = r.spec.target.lock())
        for (int i = 0; i < kProps; ++i)
          if (spec_prop(r.spec, i)) *prop(*t, i) = r.from[i];
    }
  }
}

void Tweens::sample(Ms now) {
  auto& im = *impl_;
  for (Rec* r : im.order) {
    if (r->dead || !r->started || !r->has_target || r->spec.time <= 0) continue;
    im.write(*r, double(now - r->iteration_start()) / double(r->spec.time));
  }
  im.collect();
}

}  // namespace engine
