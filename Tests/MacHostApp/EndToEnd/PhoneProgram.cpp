// A phone for a test that runs the application in a network namespace, given the pairing code.
//   PhoneProgram CODE         connects with the code's ticket, lists the models and streams one
//                             chat, printing what it got; exits 0 when the chat ended with "done".
//   PhoneProgram --stay CODE  connects, says "connected", and waits until the connection ends;
//                             then says how it ended ("closed: ..." with the transport's words).

#include "P2P/Address/EndpointTicket.hpp"
#include "P2P/TransportError.hpp"
#include "Platform/EventLoopGroup.hpp"
#include "Platform/UserDefaults.hpp"
#include "RelayCore/Client/IrohChatClient.hpp"
#include "RelayCore/Transport/IrohTransport.hpp"
#include "Shared/ChatMessage.hpp"
#include "Shared/Rendezvous/PairingCode.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <exception>
#include <iostream>
#include <string_view>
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

// The connection's end as the transport reports it: closed by the desktop, or lost when the
// desktop went silent and the idle time ran out.
asio::awaitable<std::string> stayConnected(std::string ticket,
                                           const Platform::UserDefaults& defaults) {
    auto endpoint =
        RelayCore::IrohTransport::bindEndpoint(std::nullopt, P2P::RelayMode::defaults(), defaults);
    auto connection = co_await endpoint->connect(P2P::EndpointTicket::parse(ticket).address(),
                                                 RelayCore::IrohTransport::alpnText());
    std::cout << "connected" << std::endl;
    std::string ending;
    try {
        // The desktop opens no stream: this waits for the connection's end.
        co_await connection.acceptBi();
        ending = "a stream came";
    } catch (const P2P::TransportError& error) {
        ending = error.what();
    }
    co_await endpoint->closeAndWait();
    co_return ending;
}

} // namespace

int main(int argc, char** argv) {
    const bool stays = argc == 3 && std::string_view(argv[1]) == "--stay";
    if (argc != 2 && !stays) {
        std::cerr << "Usage: PhoneProgram [--stay] PAIRING-CODE\n";
        return 2;
    }
    const auto code = Shared::PairingCode::decode(argv[argc - 1]);
    if (!code || !code->irohTicket) {
        std::cerr << "PhoneProgram: not a pairing code with a ticket\n";
        return 1;
    }
    try {
        // The phone's settings are its environment's (the library's default relays).
        const Platform::UserDefaults& defaults = Platform::UserDefaults::standard();
        Platform::EventLoopGroup loop(1);
        if (stays) {
            const std::string ending =
                asio::co_spawn(loop.loop(0), stayConnected(*code->irohTicket, defaults),
                               asio::use_future)
                    .get();
            std::cout << "closed: " << ending << std::endl;
            return 0;
        }
        auto phone = RelayCore::IrohChatClient::create(
            loop.loop(0).get_executor(), *code->irohTicket, std::nullopt, {}, false, defaults);
        const bool done =
            asio::co_spawn(loop.loop(0), chat(std::move(phone)), asio::use_future).get();
        std::cout << (done ? "done" : "no end") << std::endl;
        return done ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << "PhoneProgram: " << error.what() << '\n';
        return 1;
    }
}
