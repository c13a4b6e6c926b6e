/*
 * Wraps GLib objects, strings, byte buffers and errors in unique_ptr types whose deleters call the
 * matching GLib release. out() adapts them to C out-parameters: the OutPtr exposes its own raw
 * slot to the call and, when destroyed at the end of the full expression, hands whatever was
 * stored there to the owning pointer.
 */
#pragma once
// Owning handles for GLib objects, so no path forgets a release.

#include <gtk/gtk.h>

#include <memory>

namespace quillon::shell {

template <class T>
struct GObjectUnref {
  void operator()(T* p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

struct GFree {
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFree>;

struct GBytesUnref {
  void operator()(GBytes* p) const {
    if (p) g_bytes_unref(p);
  }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

struct GErrorFree {
  void operator()(GError* p) const {
    if (p) g_error_free(p);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

// For out-parameters: `g_call(..., out(error))`.
template <class P>
class OutPtr {
 public:
  explicit OutPtr(P& owner) : owner_(owner) {}
  ~OutPtr() { owner_.reset(raw_); }
  operator typename P::pointer *() { return &raw_; }

 private:
  P& owner_;
  typename P::pointer raw_ = nullptr;
};
template <class P>
OutPtr<P> out(P& owner) {
  return OutPtr<P>(owner);
}

}  // namespace quillon::shell
