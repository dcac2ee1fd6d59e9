// Every block the C++ heap releases is overwritten first, in the application's programs.
// Passwords and keys pass through many short-lived strings the code never sees by name: the
// request line, the JSON parser's token buffer, the parsed argument values, their copies. Wiping
// each by hand would miss some; wiping at the one place they all go back to the heap misses none.
// Linked only into the programs (zennick, zennickctl), not the sanitizer builds, whose own
// allocator must see every release.
#include <malloc.h>
#include <string.h>

#include <cstdlib>
#include <new>

void operator delete(void* p) noexcept {
  if (!p) return;
  explicit_bzero(p, malloc_usable_size(p));
  std::free(p);
}
void operator delete[](void* p) noexcept {
  ::operator delete(p);
}
void operator delete(void* p, std::size_t) noexcept {
  ::operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  ::operator delete(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  ::operator delete(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  ::operator delete(p);
}
