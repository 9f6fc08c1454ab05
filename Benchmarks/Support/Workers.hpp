#pragma once

#include "Platform/FileDescriptor.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace TestSupport {
class PipedProgram;
}

namespace Benchmarks {

// A benchmark that compares builds runs each build's measurements in a process of that build, a
// worker, asked one measurement at a time: so the builds take turns within each round, under
// the same load, instead of running one after the other.

// One worker: a program started with `command`, asked line by line. Killed when dropped.
class WorkerProcess {
public:
    WorkerProcess(std::string label, std::vector<std::string> command);
    ~WorkerProcess();
    WorkerProcess(WorkerProcess&&) noexcept;
    WorkerProcess& operator=(WorkerProcess&&) noexcept;

    const std::string& label() const noexcept { return label_; }

    // The worker's answer to `request`. Throws std::runtime_error, naming the worker, when it
    // answers "error ..." or ends.
    std::string ask(const std::string& request);

private:
    std::string label_;
    std::unique_ptr<TestSupport::PipedProgram> program_;
};

// The worker's side, made before anything else in the worker: from then on the program's own
// output to standard output goes to standard error, so that the asking process reads nothing
// but answers.
class RequestChannel {
public:
    RequestChannel();

    // Answers every line of standard input with `answer`'s line, or "error WHAT" when it
    // throws, until the input ends.
    void serve(const std::function<std::string(const std::string&)>& answer);

private:
    Platform::FileDescriptor answers_;
};

// The path of this program, to start more of its workers.
std::string thisProgram();

} // namespace Benchmarks
