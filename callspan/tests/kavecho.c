/* Second test library for the DLL-call Xtra: functions that hand back what
   they received (bytes of texts and structures passed by value), and
   pointers that lead nowhere. Loaded and freed on its own, so a test can see
   whether the Xtra still holds it. */
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#define KE_EXPORT __attribute__((visibility("default")))

KE_EXPORT int ke_answer(void) { return 42; }
/* A call that never returns by itself: a worker subject. */
KE_EXPORT int ke_block(void) {
  for (;;) pause();
  return 0;
}
