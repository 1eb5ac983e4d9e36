#include "VXLib/vxGlobal.h"
