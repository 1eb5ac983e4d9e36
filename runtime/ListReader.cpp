#include "runtime/ListReader.h"
