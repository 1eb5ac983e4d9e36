#include "VXLib/vxStringList.h"
