// Read before every other header of the program's own code (a forced
// include). The standard library's string templates are then instantiated in
// the program itself, for the members it uses, instead of linking the library's
// prebuilt copies, which carry the whole exception machinery with them.
#pragma once

#ifdef __cplusplus
#include <bits/c++config.h>
// The library's own switch, reserved name and all.
#undef _GLIBCXX_EXTERN_TEMPLATE
#define _GLIBCXX_EXTERN_TEMPLATE 0 // NOLINT(bugprone-reserved-identifier)
#endif
