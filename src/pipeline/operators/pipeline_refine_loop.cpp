// Thin drivers of the edit operators used as steps of the chain.

#include "pipeline/pipe_line.h"

void PipeLine::step_extend_once(Joint& joint, std::string /*step_name*/, int /*unused*/) { extend(joint); }

void PipeLine::refine_loop(Joint& joint, std::string /*step_name*/, int /*unused*/, int /*count*/) {
  // A fixed number of rounds, each on the result of the one before; nothing
  // is tested between them.
  for (int k = 0; k < 10; ++k) {
    insert(joint);
    extend(joint);
    modify(joint);
  }
}
