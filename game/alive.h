// A token that callbacks scheduled on the loop check before they run, so that a timer or a late
// touch never reaches a game object that its scene has already discarded.
#pragma once

#include <memory>
#include <utility>

namespace chidon {

class Alive {
 public:
  // `fn` wrapped so that it does nothing once this token is gone.
  template <class Fn>
  auto guard(Fn fn) const {
    return [weak = std::weak_ptr<char>(token_), fn = std::move(fn)](auto&&... args) {
      if (weak.lock()) fn(std::forward<decltype(args)>(args)...);
    };
  }

 private:
  std::shared_ptr<char> token_ = std::make_shared<char>();
};

}  // namespace chidon
