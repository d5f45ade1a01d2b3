// Threads of this test process as /proc lists them, for the tests that check
// that a worker thread comes and goes.
#pragma once
#include <dirent.h>

#include <chrono>
#include <thread>

namespace callspan::test {

inline int threadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

// A joined thread leaves /proc a moment after the join returns.
inline int threadCountSettled(int expected) {
  int n = threadCount();
  for (int k = 0; k < 200 && n != expected; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    n = threadCount();
  }
  return n;
}

}  // namespace callspan::test
