#pragma once

#include <exception>
#include <string>

namespace RelayCore {

// The text a failure chunk carries for an error.
std::string describe(std::exception_ptr error);

} // namespace RelayCore
