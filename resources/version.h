// The program's version, in the one place it is set.
#pragma once

#define ZEMBRA_VERSION_BIN 1, 5, 0, 29
#define ZEMBRA_VERSION_TEXT "1.5.0.29"
