// Libraries opened at run time by the first use of what they do, rather than linked: a linked
// library is mapped and relocated by every run, which costs each command memory and time at
// start for features that most runs never use.
#pragma once

#include <dlfcn.h>

#include <initializer_list>

namespace ovren {

// The first of the libraries named that opens, or nullptr when none does.
inline void* open_run_time_library(std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL)) return library;
    return nullptr;
}

// Stores the address of the library's function `name` in `out`; false when it has none.
template <typename F>
bool load_symbol(void* library, const char* name, F& out) {
    out = reinterpret_cast<F>(::dlsym(library, name));
    return out != nullptr;
}

}  // namespace ovren
