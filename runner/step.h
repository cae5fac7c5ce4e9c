#pragma once
// One step of a command file and the runner's list of them.

#include <cstdint>
#include <string>
#include <vector>

namespace gs {

// The numbers are fixed: other programs and logs know them. 3 and 4 are not used.
enum class StepKind : std::uint32_t { Url = 0, Sleep = 1, Include = 2, CallJS = 5 };

struct Step {
    StepKind kind = StepKind::CallJS;
    std::string text;           // address, include file name or script line; empty for a sleep
    std::uint32_t sleepMs = 0;  // pause of a sleep step; 0 for the others
};

// Owned by the main window. position is the step being run: -1 before the first one, and it
// keeps counting past the end until the next load rewinds it.
struct StepList {
    std::vector<Step> steps;
    int position = -1;
};

}  // namespace gs
