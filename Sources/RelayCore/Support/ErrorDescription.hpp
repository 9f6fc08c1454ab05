#pragma once

#include <exception>
#include <string>

namespace RelayCore {

// The text a failure chunk carries for an error. This system's own errors are named by their
// case and payload values, as in httpStatus(429, body: "busy"), which a peer can recognise;
// errors of the platform and of libraries keep their own wording.
std::string describe(std::exception_ptr error);

} // namespace RelayCore
