// The shared test helpers under the name the formula tests still use.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include "../../testsupport/TestSupport.h"

namespace wintest = testsupport;
