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

/* Texts and packed structures by value: each function copies the bytes of
   what it received, one parameter after the other, to out. The tag after a
   structure shows that the arguments after it arrived in their places. */
#define KE_ECHO(NAME, T, U)                                            \
  KE_EXPORT void NAME(T v, U u, unsigned char* out) {                  \
    memcpy(out, &v, sizeof v);                                         \
    memcpy(out + sizeof v, &u, sizeof u);                              \
  }
struct ke_text3 { char c[3]; };
struct ke_text4 { char c[4]; };
struct ke_text12 { char c[12]; };
struct ke_text20 { char c[20]; };
/* Members off their alignment (passed in memory), members in place but a
   short size (in registers), and larger than two eightbytes. */
#pragma pack(push, 1)
struct ke_p1 { uint8_t b; uint32_t d; uint16_t w; uint8_t b2; };
struct ke_p1short { uint32_t d; uint8_t b; };
struct ke_p1big { uint8_t b, b2; uint32_t d; float f; double q; uint16_t w; };
#pragma pack(pop)
#pragma pack(push, 2)
struct ke_p2 { uint8_t b; uint32_t d; uint8_t b2; };
struct ke_p2short { uint32_t d; uint16_t w; };
struct ke_p2big { uint8_t b, b2; uint32_t d; float f; double q; uint16_t w; };
#pragma pack(pop)
#pragma pack(push, 4)
struct ke_p4 { float f; double q; };
struct ke_p4short { float f; float g; uint16_t w; };
struct ke_p4big { uint8_t b, b2; uint32_t d; float f; double q; uint16_t w; };
#pragma pack(pop)
KE_ECHO(ke_echo_text4, struct ke_text4, int32_t)
KE_ECHO(ke_echo_text12, struct ke_text12, struct ke_text4)
KE_ECHO(ke_echo_text20, struct ke_text20, int32_t)
KE_ECHO(ke_echo_p1, struct ke_p1, int32_t)
KE_ECHO(ke_echo_p1short, struct ke_p1short, struct ke_text3)
KE_ECHO(ke_echo_p1big, struct ke_p1big, int32_t)
KE_ECHO(ke_echo_p2, struct ke_p2, int32_t)
KE_ECHO(ke_echo_p2short, struct ke_p2short, struct ke_p2short)
KE_ECHO(ke_echo_p2big, struct ke_p2big, int32_t)
KE_ECHO(ke_echo_p4, struct ke_p4, int32_t)
KE_ECHO(ke_echo_p4short, struct ke_p4short, int32_t)
KE_ECHO(ke_echo_p4big, struct ke_p4big, int32_t)
/* Five integer arguments and the structure: a structure passed in memory
   goes to the stack, and the pointer after it still finds its register. */
KE_EXPORT void ke_echo_p1_late(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, struct ke_p1 v,
                               unsigned char* out) {
  const int32_t before[5] = {a, b, c, d, e};
  memcpy(out, before, sizeof before);
  memcpy(out + sizeof before, &v, sizeof v);
}

/* Packed structures returned by value, in registers and in memory. */
KE_EXPORT struct ke_p1 ke_make_p1(void) {
  struct ke_p1 v = {1, 0x01020304, 0x0506, 7};
  return v;
}
KE_EXPORT struct ke_p2short ke_make_p2short(void) {
  struct ke_p2short v = {0x0A0B0C0D, 0x0E0F};
  return v;
}
KE_EXPORT struct ke_p4 ke_make_p4(void) {
  struct ke_p4 v = {0.25f, -2.5};
  return v;
}
KE_EXPORT struct ke_p4short ke_make_p4short(void) {
  struct ke_p4short v = {1.5f, 2.5f, 3};
  return v;
}
