// A phone for a test that runs the application in a network namespace: connects with the
// ticket of a pairing code, lists the models and streams one chat, printing what it got.
// Exits 0 when the chat ended with "done".

#include "Platform/EventLoopGroup.hpp"
#include "RelayCore/Client/IrohChatClient.hpp"
#include "Shared/ChatMessage.hpp"
#include "Shared/Rendezvous/PairingCode.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <exception>
#include <iostream>
#include <variant>

namespace {

asio::awaitable<bool> chat(std::shared_ptr<RelayCore::IrohChatClient> phone) {
    co_await phone->start();
    for (const auto& model : co_await phone->listModels()) std::cout << "model " << model << '\n';
    auto answer = phone->streamChat("llama3.2:latest", {Shared::ChatMessage{.content = "Hi"}});
    bool done = false;
    while (auto delta = co_await answer.next()) {
        if (const auto* token = std::get_if<Shared::ChatDelta::Token>(&delta->value)) {
            std::cout << "token " << token->text << '\n';
        }
        done = std::holds_alternative<Shared::ChatDelta::Done>(delta->value);
    }
    co_await phone->stop();
    co_return done;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "Usage: PhoneProgram PAIRING-CODE\n";
        return 2;
    }
    const auto code = Shared::PairingCode::decode(argv[1]);
    if (!code || !code->irohTicket) {
        std::cerr << "PhoneProgram: not a pairing code with a ticket\n";
        return 1;
    }
    try {
        Platform::EventLoopGroup loop(1);
        auto phone = RelayCore::IrohChatClient::create(loop.loop(0).get_executor(), *code->irohTicket,
                                                       std::nullopt, {}, false);
        const bool done =
            asio::co_spawn(loop.loop(0), chat(std::move(phone)), asio::use_future).get();
        std::cout << (done ? "done" : "no end") << std::endl;
        return done ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << "PhoneProgram: " << error.what() << '\n';
        return 1;
    }
}
