#include "runtime/Threads.h"
