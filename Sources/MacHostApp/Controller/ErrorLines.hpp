#pragma once

#include "Platform/UserDefaultsProblem.hpp"

#include <QString>

#include <cstdint>
#include <exception>
#include <filesystem>

namespace MacHostApp::ErrorLines {

// The one route by which a failure becomes the controller's error line: each line is a source
// text looked up in the language in force, with what the user can act on said in words and a
// failure's own description only where nothing better is known.

// A key the keychain could not give: what is missing and what to do about it.
QString keysUnavailable(const std::exception& failure);

// The proxy did not start on `port`; a port that another program holds is said as such.
QString proxyStartFailed(const std::exception& failure, std::uint16_t port);

QString remoteConnectionFailed(const std::exception& failure);
QString tunnelStartFailed(const std::exception& failure);
QString keyResetFailed(const std::exception& failure);

// What went wrong with the settings `file` when it was read.
QString settingsProblem(const Platform::UserDefaultsProblem& problem,
                        const std::filesystem::path& file);

// A failure as a phrase inside a line: a keychain failure in words, any other as it describes
// itself.
QString describe(const std::exception& failure);

} // namespace MacHostApp::ErrorLines
