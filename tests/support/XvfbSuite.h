// A GoogleTest suite on one Xvfb server of its own (gtest before Xlib: its
// macros would clash with gtest's names).
#pragma once

#include <gtest/gtest.h>

#include "Xvfb.h"

namespace xvfb {

// A test suite on one Xvfb server of its own, with DISPLAY pointed at it.
// Skips only where Xvfb is not installed.
template <class Base = ::testing::Test>
class OnXvfb : public Base {
protected:
    static void SetUpTestSuite()
    {
        server = new xvfb::Server();
        server->start("800x200x24");
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        if (!server->installed()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(server->running()) << server->error();
    }

    static inline xvfb::Server* server = nullptr;
};

}  // namespace xvfb
