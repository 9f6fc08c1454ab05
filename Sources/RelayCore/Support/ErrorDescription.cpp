#include "RelayCore/Support/ErrorDescription.hpp"

#include "RelayCore/Transport/TunnelError.hpp"
#include "Shared/OllamaClientError.hpp"

#include <utility>

namespace RelayCore {

std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const Shared::OllamaClientError& clientError) {
        return textualDescription(clientError);
    } catch (const TunnelError& tunnelError) {
        return textualDescription(tunnelError);
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace RelayCore
