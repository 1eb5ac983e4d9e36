// The routines through which the standard library's templates report a
// failure. The program is built without exceptions, so each one ends the
// process with the program's own code instead of throwing: an allocation too
// big to make is a refused memory request, anything else a broken assertion.
// Linked into kelvo.exe only; the tests keep the library's throwing versions.
#include "runtime/Memory.h"
#include "runtime/System.h"

// The library's own names for these routines, which these definitions replace.
// NOLINTBEGIN(bugprone-reserved-identifier)
namespace std {

[[noreturn]] void __throw_bad_alloc()
{
    FatalExit(OutOfMemoryExitCode);
}

[[noreturn]] void __throw_bad_array_new_length()
{
    FatalExit(OutOfMemoryExitCode);
}

[[noreturn]] void __throw_length_error(const char*)
{
    FatalExit(OutOfMemoryExitCode);
}

[[noreturn]] void __throw_logic_error(const char* what)
{
    AssertFailed(what, "StdSupport", __LINE__);
}

[[noreturn]] void __throw_out_of_range(const char* what)
{
    AssertFailed(what, "StdSupport", __LINE__);
}

[[noreturn]] void __throw_out_of_range_fmt(const char* what, ...)
{
    AssertFailed(what, "StdSupport", __LINE__);
}

[[noreturn]] void __throw_invalid_argument(const char* what)
{
    AssertFailed(what, "StdSupport", __LINE__);
}

}
// NOLINTEND(bugprone-reserved-identifier)
