/*
 * Keeps one settings object, reset in place so references stay valid.
 */
#include "joint/model/joint_param.h"

void JointParam::restore_defaults() { *this = JointParam(); }

JointParam& joint_param() {
  static JointParam param;
  return param;
}
