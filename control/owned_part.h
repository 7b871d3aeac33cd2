// Create and destroy functions for members whose type belongs to a subsystem
// above the record that holds them. The record keeps an owned pointer to the
// forward-declared type; the owning subsystem registers its functions once at
// program start-up (an explicit call, before other threads start), and the
// record creates and destroys the member through them.
//
// Header only, so records of any subsystem can use it without a link
// dependency. While nothing is registered for a type, creation gives null
// and destroying a non-null pointer reports the leak on stderr and goes on
// (destructors never throw).
#pragma once

#include <cstdio>

#include "control/pde_data_fwd.h"

template <class T>
struct OwnedPart {
  using Create = T* (*)(ProblemHandle handle);
  using Destroy = void (*)(T* object);
  static inline Create create = nullptr;
  static inline Destroy destroy = nullptr;
  // A name for the report of an unregistered destroy.
  static inline const char* type_name = "object";
};

// Registers the functions of T; either may be null (create-only types are
// made by their own subsystem, destroy-only ones by their builder).
template <class T>
void register_owned_part(const char* type_name, typename OwnedPart<T>::Create create,
                         typename OwnedPart<T>::Destroy destroy) {
  OwnedPart<T>::type_name = type_name;
  OwnedPart<T>::create = create;
  OwnedPart<T>::destroy = destroy;
}

// A new T bound to the handle, or null when no create function is registered.
template <class T>
T* create_owned_part(ProblemHandle handle) {
  return OwnedPart<T>::create ? OwnedPart<T>::create(handle) : nullptr;
}

// Destroys the object and clears the pointer; null is ignored.
template <class T>
void destroy_owned_part(T*& object) noexcept {
  if (!object) return;
  if (OwnedPart<T>::destroy) {
    OwnedPart<T>::destroy(object);
  } else {
    std::fprintf(stderr, "no destroy function registered for %s: %p not freed\n",
                 OwnedPart<T>::type_name, static_cast<void*>(object));
  }
  object = nullptr;
}
