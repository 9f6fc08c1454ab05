/*
 * Joins a parent to worker processes through one request line and one answer line at a time.
 * WorkerProcess writes to a child program and turns an empty or "error " answer into an exception.
 * RequestChannel, inside the worker, reads requests from standard input and answers on a saved
 * copy of the original standard output. Standard output itself is pointed at standard error, so
 * anything else printed stays out of the answers.
 */
#include "Workers.hpp"

#include "Support/PipedProgram.hpp"

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace Benchmarks {

WorkerProcess::WorkerProcess(std::string label, std::vector<std::string> command)
    : label_(std::move(label)),
      program_(std::make_unique<TestSupport::PipedProgram>(std::move(command))) {
}

WorkerProcess::~WorkerProcess() = default;
WorkerProcess::WorkerProcess(WorkerProcess&&) noexcept = default;
WorkerProcess& WorkerProcess::operator=(WorkerProcess&&) noexcept = default;

std::string WorkerProcess::ask(const std::string& request) {
    program_->writeLine(request);
    auto answer = program_->readLine();
    // serve ends every reply with a newline, so an empty line here is taken as the worker having
    // ended; an answer that was itself empty would look the same.
    if (answer.empty()) {
        throw std::runtime_error(label_ + " ended without answering \"" + request + "\"");
    }
    if (answer.starts_with("error ")) {
        throw std::runtime_error(label_ + " failed \"" + request + "\": " + answer.substr(6));
    }
    return answer;
}

RequestChannel::RequestChannel() : answers_(::dup(STDOUT_FILENO)) {
    // Flushing before dup2 sends anything already buffered to the real output, not to standard
    // error.
    std::cout.flush();
    if (!answers_ || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot set the answers apart");
    }
}

void RequestChannel::serve(const std::function<std::string(const std::string&)>& answer) {
    for (std::string request; std::getline(std::cin, request);) {
        std::string reply;
        try {
            reply = answer(request);
        } catch (const std::exception& error) {
            reply = std::string("error ") + error.what();
        }
        reply += '\n';
        // Writes can be partial, so the loop continues from what remains and retries on EINTR.
        for (std::string_view rest = reply; !rest.empty();) {
            const auto written = ::write(answers_.get(), rest.data(), rest.size());
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                return; // the asking process is gone
            }
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
    }
}

std::string thisProgram() {
    return std::filesystem::read_symlink("/proc/self/exe");
}

} // namespace Benchmarks
