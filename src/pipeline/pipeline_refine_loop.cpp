// Thin drivers of the edit operators used as steps of the chain.

#include "pipeline/pipe_line.h"

void PipeLine::step_extend_once(Joint& joint, std::string /*step_name*/, int /*unused*/) { extend(joint); }
