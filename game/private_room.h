// gamePrivate: a room named after its creator where up to four friends wait for the creator's
// start; players who leave are blanked from the list, or marked on the players bar and skipped.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "game/online_match.h"

namespace chidon {

// The room lists as many members as a match can have.
inline constexpr int kRoomSlots = int(kMaxMatchPlayers);
inline constexpr const char* kEmptySlot = "---";
inline constexpr const char* kLeftMark = "עזב/ה";

class GamePrivate : public OnlineMatch {
 public:
  GamePrivate() : OnlineMatch(OnlineMode::Private) {}

  bool creator() const { return params().value("clienttype", "") == "creator"; }
  std::string room_name() const;
  const std::vector<std::string>& left_list() const { return left_; }
  // The waiting-room slots' texts, slot 1 first (empty before the room screen is up).
  std::vector<std::string> slot_texts() const;

 protected:
  std::string gametype() const override { return "private"; }
  const TextCycle& waiting_texts() const override { return kWaitingPlayersTexts; }
  void begin() override;
  void opened() override;
  void user_exit(const nlohmann::json& message) override;
  void users_update(const nlohmann::json& message) override;
  bool waited_for(const nlohmann::json& entry) const override;
  void match_built() override;

 private:
  // Marks `who` as gone on the players bar, if the bar still shows that name.
  void mark_left(const std::string& who);

  std::array<engine::NodePtr, kRoomSlots> slots_;
  std::vector<std::string> left_;
};

}  // namespace chidon
