// How the kit's helpers say that something went wrong. Each program that links the kit
// defines ReportFailure once: the test programs as a failure of the running test
// (gtestfailure.cpp), the benchmarks as a line on stderr.
#ifndef WXORVALIS_TESTS_KIT_FAILURE_H
#define WXORVALIS_TESTS_KIT_FAILURE_H

#include <string>

void ReportFailure(const char* file, int line, const std::string& message);

#endif // WXORVALIS_TESTS_KIT_FAILURE_H
