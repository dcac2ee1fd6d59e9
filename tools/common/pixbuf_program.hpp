#pragma once
// What the picture helpers (zennick-picture, zennick-scan) share: owners of gdk-pixbuf's handles
// and how a helper gives up: its reason on standard error, exit status 2, which the application
// reads as a refusal of the picture.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace pixbuf_program {

struct ObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
template <class T>
using GPtr = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, ErrorFree>;

[[noreturn]] inline void fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::exit(2);
}

inline std::string text_of(const GError* e, const char* fallback) {
  return e && e->message ? std::string(e->message) : std::string(fallback);
}

}  // namespace pixbuf_program
