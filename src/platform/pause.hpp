#pragma once

namespace platform {

// Blocks for at least `milliseconds`, also across signals.
void pause_ms(unsigned milliseconds);

} // namespace platform
