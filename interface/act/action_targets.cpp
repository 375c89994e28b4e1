#include "interface/act/action_targets.h"

namespace varune::battle::act {

target_class_t target_class(const subject_t& target) {
  if (!target.flag_b && target.repeat >= 2) return target_class_t::multi;
  if (target.voice_key != 0) return target_class_t::special;
  return target_class_t::ordinary;
}

void sort_targets(action_t& action) {
  action.multi_targets.clear();
  action.special_targets.clear();
  for (subject_t& target : action.targets) {
    switch (target_class(target)) {
      case target_class_t::multi: action.multi_targets.push_back(&target); break;
      case target_class_t::special: action.special_targets.push_back(&target); break;
      case target_class_t::ordinary: break;
    }
  }
}

bool flag_read_through_record(unsigned bit) {
  switch (bit) {
    case 10:  // camera to the first focused target
    case 18:  // drop the camera focus only
    case 49:  // the action moves the camera itself
    case 50:  // the camera moves again before the hit
    case 59:  // drop the focus at the start
    case 61:  // fit the camera to all participants
      return true;
    default:
      return false;
  }
}

bool action_flag(const action_t& action, unsigned bit) {
  if (bit > 63) return false;
  const act_record_t& record =
      flag_read_through_record(bit) && action.act_record_ptr ? *action.act_record_ptr : action.act_record;
  return (record.act_flags >> bit) & 1u;
}

}  // namespace varune::battle::act
