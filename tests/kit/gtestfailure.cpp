// In a test program a failure reported by the kit fails the running test; gtest takes
// failures from any thread.
#include "tests/kit/failure.h"

#include <gtest/gtest.h>

void ReportFailure(const char* file, int line, const std::string& message)
{
    ADD_FAILURE_AT(file, line) << message;
}
