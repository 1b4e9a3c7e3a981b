#define VD_COUNT_ALLOCATIONS_DEFINE
#include "tests/foundation/foundation_sched/count_allocations.h"
