// The fake model server as a program of its own, for a test that runs the application in a
// network namespace: serves on 127.0.0.1:PORT, prints "ready", and ends with its standard input.

#include "Fixtures/FakeModelServer.hpp"

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "Usage: ModelServerProgram PORT\n";
        return 2;
    }
    Fixtures::FakeModelServer server(static_cast<std::uint16_t>(std::stoi(argv[1])));
    std::cout << "ready " << server.port() << std::endl;
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    return 0;
}
