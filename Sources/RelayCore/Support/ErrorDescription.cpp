/*
 * Rethrows the stored exception to learn its type. The system's own error types are turned into
 * text by textualDescription, any other std::exception gives what(), and anything else gives a
 * fixed text.
 */
#include "RelayCore/Support/ErrorDescription.hpp"

#include "RelayCore/Host/RequestRefusal.hpp"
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
    } catch (const RequestRefusal& refusal) {
        return textualDescription(refusal);
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace RelayCore
