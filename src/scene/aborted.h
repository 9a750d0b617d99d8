// The exception a stage of a frame throws when the host asks to stop; the main effect answers
// the host's cancel code. It sits here, below emission and dynamics, so both can throw it.
#pragma once
#include <exception>

namespace fl {

struct Aborted : std::exception {
  const char* what() const noexcept override { return "aborted"; }
};

}  // namespace fl
