#pragma once

// A library opened when it is first needed rather than linked: a program that never needs it
// then never maps it, nor what it pulls in. Once opened it stays for the run.

#include <dlfcn.h>
#include <string>

namespace tavrino::system {

class SharedLibrary {
public:
    explicit SharedLibrary(const char* soname)
        : handle_(::dlopen(soname, RTLD_NOW | RTLD_LOCAL)), soname_(soname)
    {
        if (!handle_)
            if (const char* why = ::dlerror())
                whyNot_ = why;
    }
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool opened() const { return handle_ != nullptr; }
    // What the loader said when it could not open the library.
    const std::string& whyNot() const { return whyNot_; }
    // Why the library cannot serve a program that found it lacking: not opened, or without a
    // function the program resolves.
    std::string whyUnusable() const
    {
        return opened() ? soname_ + " lacks a function it needs"
                        : soname_ + " cannot be opened: " + whyNot_;
    }

    // The library's function `name` into `into`; false, and `into` null, when it has none.
    template <class Function> bool resolve(const char* name, Function& into) const
    {
        into = handle_ ? reinterpret_cast<Function>(::dlsym(handle_, name)) : nullptr;
        return into != nullptr;
    }

private:
    void* handle_;
    std::string soname_;
    std::string whyNot_;
};

} // namespace tavrino::system
