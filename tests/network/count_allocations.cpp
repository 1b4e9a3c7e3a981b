#define VD_COUNT_ALLOCATIONS_DEFINE
#include "tests/foundation_sched/count_allocations.h"
