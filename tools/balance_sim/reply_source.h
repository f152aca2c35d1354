// The bytes of each reply, by mode, before they go on the line.
#pragma once

#include <cstddef>
#include <random>
#include <string>

#include "tools/balance_sim/sim_options.h"

namespace pesecom::sim {

// Longer than the 255 characters a reader may keep, so that garbage also tests that limit.
constexpr std::size_t kMostGarbageBytes = 300;

// Random replies: each of 1 to kMostGarbageBytes bytes, every byte value equally
// likely, so NULs, line feeds and 8-bit codes all turn up. The same seed gives the
// same sequence of replies.
class GarbageGenerator {
  public:
    explicit GarbageGenerator(uint32_t seed);
    std::string Next();

  private:
    std::mt19937 engine_;
};

class ReplySource {
  public:
    explicit ReplySource(const SimOptions& options);

    // The reply to the next command, already cut to --cut characters. The drifting
    // mass is taken at `seconds_since_start`; a script starts again after its last
    // reply. Not called in the silent mode.
    std::string Next(double seconds_since_start);

  private:
    const SimOptions& options_;
    GarbageGenerator garbage_;
    std::size_t script_line_ = 0;  // the --script reply to send next
};

}  // namespace pesecom::sim
