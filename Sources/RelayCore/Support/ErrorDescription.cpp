#include "RelayCore/Support/ErrorDescription.hpp"

#include <utility>

namespace RelayCore {

std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace RelayCore
