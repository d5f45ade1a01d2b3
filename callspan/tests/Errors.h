// Test helper: runs code and gives the message number of the error object it
// throws (0 when it throws none), with the text for checks of arguments.
#pragma once
#include <memory>
#include <string>

#include "kavCallSpanMessages.h"

namespace callspan::test {

struct Thrown {
  int32_t number = 0;
  std::string text;
  char kind = 0;  // 'E' error, 'I' notice, 'B' internal error
};

template <class F>
Thrown Catch(F&& f) {
  Thrown t;
  try {
    f();
  } catch (kavCException* e) {
    std::unique_ptr<kavCException> h(e);
    t = {e->number, e->text, 'E'};
  } catch (kavCInformation* e) {
    std::unique_ptr<kavCInformation> h(e);
    t = {e->number, e->text, 'I'};
  } catch (kavCBugTrap* e) {
    std::unique_ptr<kavCBugTrap> h(e);
    t = {e->number, e->text, 'B'};
  }
  return t;
}

}  // namespace callspan::test
