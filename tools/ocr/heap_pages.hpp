#pragma once
// The recogniser's heap, set up once at the start of the program (see heap_pages.cpp).

namespace zennick_ocr {

// Grows the heap once by more than a recognition needs, on 2 MiB pages, never given back.
void heap_on_huge_pages();

}  // namespace zennick_ocr
