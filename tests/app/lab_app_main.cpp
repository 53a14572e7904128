// The program's pieces' suite ends its process as soon as its result is out.
// Under Wine, the ordinary exit after the last test sometimes crashes (the
// Wine process dies of SIGSEGV with no Windows exception, after every test
// has passed) while it tears down the windows and media threads the tests
// leave behind; that exit is no part of any test's result.

#include <gtest/gtest.h>

#include <cstdio>

#include <windows.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
    return result;
}
