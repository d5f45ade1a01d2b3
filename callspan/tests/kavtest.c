/* Test library for the DLL-call Xtra: functions over every argument and
   result kind, packed structures, callbacks, and calls that never return. */
#include <stdint.h>
#include <string.h>
#include <stddef.h>
#include <unistd.h>
#include <time.h>
#include <pthread.h>

/* Gives a caller that builds its calls at run time targets with predictable results: arithmetic on
   the arguments, writes into the caller's memory, structures by value and by pointer. The
   functions share no changing state, so they can be called in any order. One macro stamps out a
   size, offset, fill and sum function per packing, so a layout can be checked both by numbers and
   by data. The functions at the end hold their calling thread, one for a given time and three
   forever. */
#define KT_EXPORT __attribute__((visibility("default")))

KT_EXPORT int kt_add(int a, int b) { return a + b; }
KT_EXPORT int kt_minus_one(void) { return -1; }
KT_EXPORT float kt_square(float x) { return x * x; }
KT_EXPORT double kt_sum(double a, double b) { return a + b; }
KT_EXPORT double kt_mix(int8_t b, int16_t w, int32_t d, float f, double q) {
  return b + w + d + f + q;
}
/* b lands in bits 16 to 23 and w below it, so 1 and 2 give 65538 and swapped arguments give a
   different number. */
KT_EXPORT uint32_t kt_bytes(uint8_t b, uint16_t w) { return (uint32_t)b << 16 | w; }

/* Only exported under its decorated name: found through the fallback. */
KT_EXPORT int _kt_dec$8(int a, int b) { return a - b; }

/* Write-back through pointers. */
KT_EXPORT int kt_fill(char* buf, int size) {
  static const char text[] = "filled by kt_fill";
  int n = (int)strlen(text);
  if (n > size) n = size;
  memcpy(buf, text, (size_t)n);
  buf[n] = 0;
  return n;
}
KT_EXPORT void kt_inc(int32_t* p) { *p += 1; }
KT_EXPORT int kt_sum_array(const int32_t* a, int n) {
  int s = 0;
  for (int i = 0; i < n; ++i) s += a[i];
  return s;
}
KT_EXPORT void kt_square_array(double* a, int n) {
  for (int i = 0; i < n; ++i) a[i] *= a[i];
}
KT_EXPORT const char* kt_greeting(void) { return "hello from kavtest"; }
KT_EXPORT void* kt_null(void) { return NULL; }

/* Results wider than one register. */
KT_EXPORT uint64_t kt_pair64(void) { return (uint64_t)2 << 32 | 1; }
struct kt_pair { int32_t a, b; };
struct kt_triple { int32_t a, b, c; };
/* With 4-byte and 8-byte members this takes 24 bytes. Under the System V x86-64 convention it
   travels in memory, while the two smaller structures fit in registers. */
struct kt_quad { double x, y; int32_t a, b; };
KT_EXPORT struct kt_pair kt_pair_struct(void) { struct kt_pair p = {7, -8}; return p; }
KT_EXPORT struct kt_triple kt_triple_struct(int base) {
  struct kt_triple t = {base, base + 1, base + 2};
  return t;
}
KT_EXPORT struct kt_quad kt_quad_struct(void) { struct kt_quad q = {0.5, 1.5, 3, 4}; return q; }
/* The factor 10 tells the members apart: {7, -8} gives 62, swapped members would give -73. */
KT_EXPORT int kt_pair_by_value(struct kt_pair p) { return p.a * 10 + p.b; }
KT_EXPORT double kt_quad_by_value(struct kt_quad q) { return q.x + q.y + q.a + q.b; }

/* The same members packed at 1, 2, 4, 8 and 16: the Xtra's layout of
   "{B D W Q (3 W) B}" must equal the compiler's. */
#define KT_STR(x) #x
#define KT_PRAGMA(x) _Pragma(KT_STR(x))
#define KT_PACKED(P)                                                             \
  KT_PRAGMA(pack(push, P))                                                       \
  struct kt_mix_p##P { uint8_t b; uint32_t d; uint16_t w; double q;            \
                       uint16_t arr[3]; uint8_t b2; };                            \
  KT_PRAGMA(pack(pop))                                                           \
  KT_EXPORT int kt_mix_size_p##P(void) { return (int)sizeof(struct kt_mix_p##P); } \
  KT_EXPORT void kt_mix_offsets_p##P(int32_t* o) {                                \
    o[0] = offsetof(struct kt_mix_p##P, b); o[1] = offsetof(struct kt_mix_p##P, d); \
    o[2] = offsetof(struct kt_mix_p##P, w); o[3] = offsetof(struct kt_mix_p##P, q); \
    o[4] = offsetof(struct kt_mix_p##P, arr); o[5] = offsetof(struct kt_mix_p##P, b2); \
  }                                                                              \
  KT_EXPORT void kt_mix_fill_p##P(struct kt_mix_p##P* s) {                        \
    s->b = 0xAB; s->d = 0xDEADBEEF; s->w = 0x1234; s->q = 2.5;                   \
    s->arr[0] = 1; s->arr[1] = 2; s->arr[2] = 0xFFFF; s->b2 = 0x7F;              \
  }                                                                              \
  KT_EXPORT double kt_mix_sum_p##P(const struct kt_mix_p##P* s) {                 \
    return s->b + (double)s->d + s->w + s->q + s->arr[0] + s->arr[1] + s->arr[2] + s->b2; \
  }
/* Offsets are 0, 1, 5, 7, 15, 21 and the size is 22 here. At 8 they are 0, 4, 8, 16, 24, 30 and
   32. */
KT_PACKED(1)
KT_PACKED(2)
KT_PACKED(4)
KT_PACKED(8)
KT_PACKED(16)

/* Callbacks through pointers. */
typedef int (*kt_fn)(int);
static int kt_twice(int x) { return 2 * x; }
KT_EXPORT kt_fn kt_get_twice(void) { return kt_twice; }
KT_EXPORT int kt_apply(kt_fn f, int x) { return f(x); }

/* Worker-thread subjects. */
KT_EXPORT int kt_sleep(int ms) {
  /* Split because tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000 ns. */
  struct timespec t = {ms / 1000, (long)(ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
  return ms;
}
KT_EXPORT int kt_spin(void) {
  /* volatile keeps the compiler from dropping the loop. Nothing in it is a cancellation point, so
     a deferred cancel does not take effect. */
  volatile unsigned long n = 0;
  for (;;) ++n;
  return 0;
}
/* Refuses to be cancelled: a kill must leave it running, and its code mapped. */
KT_EXPORT int kt_stubborn(void) {
  int old;
  /* pause is a cancellation point, so without this a pthread_cancel would end the thread in the
     loop below. */
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
  for (;;) pause();
  return 0;
}
KT_EXPORT int kt_pause(void) {
  for (;;) pause();
  return 0;
}
