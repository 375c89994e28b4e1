// Effect test scene: the constants that scripts pass to its functions.
#include "script/bind/registry.h"

namespace varune::bind {

namespace {

constexpr Binding kEffTest[] = {
    BIND_CONSTANT("EFFTEST_H", 1),
    BIND_CONSTANT("EFFRSL_NONE", 0),
    BIND_CONSTANT("EFFRSL_MENU", 1),
    BIND_CONSTANT("EFFRSL_EVENT", 2),
    BIND_CONSTANT("EFFRSL_DEBUG", 99),
    BIND_CONSTANT("TAG_Map", -1),
    BIND_CONSTANT("TAG_Player", -10),
    BIND_CONSTANT("TAG_Camera", -20),
};

}  // namespace

extern const Family fam_efftest{"effect test", kEffTest};

}  // namespace varune::bind
