/*
 * Wraps dlopen, dlsym and dlclose so that one object owns one handle. A null handle marks an
 * object that was moved from, and the destructor and the move assignment skip dlclose for it.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>

namespace quarvel::platform {

std::optional<DynamicLibrary> DynamicLibrary::open(const std::string& name, std::string& error) {
  void* h = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* e = dlerror();
    error = e ? e : "cannot load the library";
    return std::nullopt;
  }
  return DynamicLibrary(h);
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& o) noexcept {
  if (this != &o) {
    if (handle_) dlclose(handle_);
    handle_ = o.handle_;
    o.handle_ = nullptr;
  }
  return *this;
}

DynamicLibrary::~DynamicLibrary() {
  if (handle_) dlclose(handle_);
}

void* DynamicLibrary::symbol(const char* name, std::string& error) const {
  // Drops any older error, so the dlerror below speaks of this lookup.
  dlerror();
  void* p = dlsym(handle_, name);
  if (!p) {
    const char* e = dlerror();
    error = e ? e : "the entry point is missing";
  }
  return p;
}

}  // namespace quarvel::platform
