// An object's liveness: callbacks wrapped by guard() do nothing once the owner has ended it or
// is gone, so a late network answer, timer or touch never reaches a scene that has left.
#pragma once

#include <memory>
#include <utility>

namespace engine {

class Liveness {
 public:
  // `fn` wrapped so that it does nothing once this token has ended or is gone.
  template <class Fn>
  auto guard(Fn fn) const {
    return [weak = std::weak_ptr<bool>(flag_), fn = std::move(fn)](auto&&... args) {
      if (auto flag = weak.lock(); flag && *flag) fn(std::forward<decltype(args)>(args)...);
    };
  }
  bool alive() const { return *flag_; }
  void end() { *flag_ = false; }

 private:
  std::shared_ptr<bool> flag_ = std::make_shared<bool>(true);
};

}  // namespace engine
