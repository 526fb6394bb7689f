// Files that reach the assets folder after start-up (the browser build fetches the larger part
// of its assets while the first screen is up): what failed to load for want of one of them is
// tried again once they are in. On the desktop everything is there from the start.
#pragma once

#include <cstdint>
#include <functional>

namespace engine {

// The backend says a batch of files has arrived; listeners run at once, in order.
void assets_arrived();
// How many batches have arrived so far: a load that failed in an earlier count may now work.
std::uint64_t asset_arrivals();

// A listener for arrivals; the id removes it again.
int on_assets_arrived(std::function<void()> listener);
void forget_assets_listener(int id);

}  // namespace engine
