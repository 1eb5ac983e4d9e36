// Small helpers shared by the library classes.
#pragma once

// The root of the library's classes: no fields, a virtual destructor.
class TvxObject {
public:
    virtual ~TvxObject() {}
};

// Clears the variable, then destroys the object it held (if any).
template <class T>
void FreeAndClear(T*& variable)
{
    T* object = variable;
    variable = nullptr;
    delete object;
}
