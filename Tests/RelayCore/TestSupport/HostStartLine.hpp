#pragma once

#include "RelayCore/Host/IrohChatHost.hpp"
#include "Support/EventLoopThread.hpp"

#include <gtest/gtest.h>

#include <string>

namespace RelayCoreTests {

// Starts the host and returns what its start printed on standard output.
inline std::string startCapturingItsLine(TestSupport::EventLoopThread& loop,
                                         RelayCore::IrohChatHost& host) {
    testing::internal::CaptureStdout();
    try {
        loop.run(host.start());
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

} // namespace RelayCoreTests
