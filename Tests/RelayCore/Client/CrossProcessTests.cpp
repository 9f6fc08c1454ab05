/*
 * Runs the chat host program as a child process and reads the ticket it prints on its output. It
 * then checks that an IrohChatClient in this process lists the host's models and streams a chat
 * from it. Last, it sends SIGTERM and expects the child's output to close.
 */
#include "Platform/ChildProcess.hpp"
#include "RelayCore/Client/IrohChatClient.hpp"
#include "Support/EventLoopThread.hpp"
#include "Support/TemporaryDefaults.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace RelayCore;
using Shared::ChatDelta;

namespace {

// The next line the child wrote; empty once its output has ended.
std::string readLine(int descriptor) {
    std::string line;
    char byte = 0;
    // Reads one byte at a time so that no bytes past the newline are consumed; stops at end of
    // output, a read error or a newline.
    while (::read(descriptor, &byte, 1) == 1 && byte != '\n') {
        line += byte;
    }
    return line;
}

TEST(CrossProcessTests, AClientReachesAHostInAnotherProcess) {
    auto child = Platform::ChildProcess::launch(ZEMBLY_CHAT_HOST_PROGRAM, {});
    auto output = child.takeOutput();
    std::string ticket;
    // A blank line ends the search just as end of output does; 7 is the length of "ticket ".
    for (auto line = readLine(output.get()); !line.empty(); line = readLine(output.get())) {
        if (line.starts_with("ticket ")) {
            ticket = line.substr(7);
            break;
        }
    }
    ASSERT_FALSE(ticket.empty()) << "the host program printed no ticket";

    PlatformTests::TemporaryDefaults settings;
    TestSupport::EventLoopThread loop{TestSupport::LeftoverWork::finish};
    auto client =
        IrohChatClient::create(loop.executor(), ticket, std::nullopt, {}, true, *settings);
    loop.run(client->start());
    EXPECT_EQ(loop.run(client->listModels()),
              (std::vector<std::string>{"llama3.2:latest", "qwen3:8b"}));

    auto chat = client->streamChat("llama3.2:latest", {Shared::ChatMessage{.content = "Hi"}});
    std::vector<ChatDelta> deltas;
    while (auto delta = loop.run(chat.next())) {
        deltas.push_back(*delta);
    }
    EXPECT_EQ(deltas, (std::vector<ChatDelta>{
                          ChatDelta::token("Hello from "), ChatDelta::token("another process"),
                          ChatDelta::done(Shared::GenerationStats{2, 1'000, 2'000})}));
    loop.run(client->close());

    child.signal(SIGTERM);
    // Expects no further line, so the output closes after SIGTERM.
    EXPECT_TRUE(readLine(output.get()).empty()); // its output ends with it
}

} // namespace
