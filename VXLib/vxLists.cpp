#include "VXLib/vxLists.h"
