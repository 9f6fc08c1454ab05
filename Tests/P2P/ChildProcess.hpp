#pragma once

// The P2P tests start their programs with the helper that every module's tests share.
#include "Support/PipedProgram.hpp"
