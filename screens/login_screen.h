// The first-run nickname screen: the player types a nickname, it is normalised and checked on
// the device, then the Account service is asked; on acceptance the game goes home for good.
#pragma once

#include <string>

#include "engine/scene.h"
#include "net/account.h"

namespace chidon {

class LoginScreen : public engine::Scene {
 public:
  void will_show() override;
  void did_show() override;

 private:
  void confirm();
  void show_message(const std::string& message);
  // The message line and its plate together.
  void set_message(const std::string& message, bool visible);
  void answered(account::NicknameAnswer answer, const std::string& candidate,
                const std::string& token);
  void reject(const std::string& message);

  engine::NodePtr field_, message_, message_plate_;
  float field_x_ = 0;
};

}  // namespace chidon
