#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace RelayCore {

// Why the desktop refused to read a phone's request to its end.
class RequestRefusal : public std::runtime_error {
public:
    enum class Kind {
        tooLarge, // longer than any request may be
        busy      // the requests already held take all the memory they may have
    };

    static RequestRefusal tooLarge(std::int64_t limit);
    static RequestRefusal busy();

    Kind kind() const noexcept { return kind_; }
    std::int64_t limit() const noexcept { return limit_; }

private:
    RequestRefusal(Kind kind, std::int64_t limit);

    Kind kind_;
    std::int64_t limit_;
};

// The refusal as a failure chunk names it: requestTooLarge(limit: 33554432) or busy.
std::string textualDescription(const RequestRefusal& refusal);

} // namespace RelayCore
