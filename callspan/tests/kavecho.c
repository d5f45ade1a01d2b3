/* Second test library for the DLL-call Xtra: functions that hand back what
   they received (bytes of texts and structures passed by value), and
   pointers that lead nowhere. Loaded and freed on its own, so a test can see
   whether the Xtra still holds it. */
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#define KE_EXPORT __attribute__((visibility("default")))

KE_EXPORT int ke_answer(void) { return 42; }
/* A call that never returns by itself: a worker subject. */
KE_EXPORT int ke_block(void) {
  for (;;) pause();
  return 0;
}

/* Texts and pointers to read back. */
KE_EXPORT const char* ke_text(void) { return "Hello, world"; }
KE_EXPORT void* ke_nowhere(void) { return (void*)4096; }
/* A text without terminator that runs into a page that is not there. */
KE_EXPORT const char* ke_text_at_edge(void) {
  static char* page;
  if (!page) {
    page = mmap(NULL, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return NULL;
    mprotect(page + 4096, 4096, PROT_NONE);
    memset(page, 'e', 4096);
  }
  return page + 4090;
}
/* Fills a buffer to its last byte, terminator included. */
KE_EXPORT void ke_fill_all(char* buf, int n) { memset(buf, 'f', (size_t)n); }
