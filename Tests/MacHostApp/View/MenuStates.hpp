/*
 * Builders for MenuState values that view and screenshot tests give to the menu directly, with no
 * controller behind them. base fills the fields every status shares, a fixed computer name, an
 * empty language and a simplified Chinese effective language with its native name. Each named
 * builder starts from base or from another builder and then sets only what its status needs.
 * Callers may overwrite the language fields afterwards, as the screenshot tests do for each
 * language.
 */
#pragma once

#include "MacHostApp/View/MenuState.hpp"

#include <optional>

namespace MacHostAppTests::MenuStates {

using Kind = MacHostCore::HostStatus::Kind;

// A pairing code of the length the application publishes.
inline const char* const sampleCode =
    "zembly://pair?v=1&d=VGVzdCBEZXNr&k=c2stcXotM2Y5YTJjN2U1YjFkNDg2MGE3&t=4fb1c2d3e4f5a6b7c8d9"
    "&p=Mj9xKq7PZt1vLw3RbN8sYc5hGd2fJk6m&e=b7f3c1d9a2e84f6b9c0d1e2f3a4b5c6d7e8f9a0b1c2d3e4f5a6b7"
    "c8d9e0f1a2b3&r=http%3A%2F%2F127.0.0.1%3A3340";

inline MacHostApp::MenuState base(Kind status) {
    MacHostApp::MenuState state;
    state.status = status;
    state.computerName = QStringLiteral("Test Desk");
    state.language = QString();
    state.effectiveCode = QStringLiteral("zh-Hans");
    state.languageNative = QStringLiteral("简体中文");
    return state;
}

inline MacHostApp::MenuState ready() {
    return base(Kind::ready);
}
inline MacHostApp::MenuState notInstalled() {
    return base(Kind::ollamaNotInstalled);
}
inline MacHostApp::MenuState notRunning() {
    return base(Kind::ollamaNotRunning);
}

inline MacHostApp::MenuState serving(std::optional<QString> code, qint64 clients,
                                     QString transport = {}) {
    MacHostApp::MenuState state = base(Kind::serving);
    // A nullopt code becomes an empty string, which gives the serving-without-a-code state.
    state.connectionCode = code.value_or(QString());
    state.connectedClients = clients;
    state.hostTransport = std::move(transport);
    return state;
}

// Built through serving with no clients; only the status changes afterwards, so the code fields
// match a serving state.
inline MacHostApp::MenuState exposed(QString code) {
    MacHostApp::MenuState state = serving(std::move(code), 0);
    state.status = Kind::exposed;
    return state;
}

// Ready to share, but the keyring cannot give the keys.
inline MacHostApp::MenuState waitingForKeys() {
    MacHostApp::MenuState state = ready();
    state.keysUnavailable = true;
    state.lastError = QStringLiteral("无法从系统密钥环取得 Zembly 的 Key（找不到密钥环服务）。");
    return state;
}

// Takes the state by value and returns the changed copy, so calls can nest inside one expression.
inline MacHostApp::MenuState withError(MacHostApp::MenuState state, QString error) {
    state.lastError = std::move(error);
    return state;
}

} // namespace MacHostAppTests::MenuStates
