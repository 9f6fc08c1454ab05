/*
 * Turns exceptions and settings problems into the error lines the user reads, each built by L from
 * a source text with its placeholders filled in. describe() recognises keychain failures by
 * dynamic_cast and puts them in words by kind and status. Any other failure falls back to its own
 * what(). The line builders wrap describe(); keysUnavailable and proxyStartFailed first check for
 * corrupted keychain data and for a port in use, which get lines of their own.
 */
#include "MacHostApp/Controller/ErrorLines.hpp"

#include "MacHostApp/Language/Localized.hpp"
#include "Platform/KeychainStatusError.hpp"

#include <asio/error.hpp>

#include <system_error>

namespace MacHostApp::ErrorLines {
namespace {

using Kind = Platform::KeychainStatusError::Kind;

// A path reads left to right as one piece, also inside a right-to-left line (Arabic), where
// its slashes would otherwise be moved to the far end.
QString pathText(const std::filesystem::path& path) {
    // U+2066 opens a left-to-right isolate and U+2069 closes it, so the path's direction is kept
    // apart from the text around it.
    constexpr char16_t leftToRightIsolate = 0x2066;
    constexpr char16_t popDirectionalIsolate = 0x2069;
    return QChar(leftToRightIsolate) + QString::fromStdString(path.string()) +
           QChar(popDirectionalIsolate);
}

QString describeKeychain(const Platform::KeychainStatusError& failure) {
    // Corrupted data is checked before the status, so it gets this line whatever status code came
    // with it.
    if (failure.kind() == Kind::corruptedData)
        return L("密钥环中的数据已损坏");
    switch (failure.status()) {
    case Platform::Keychain::notAvailable:
        return L("找不到密钥环服务");
    case Platform::Keychain::interactionNotAllowed:
        return L("密钥环已锁定");
    case Platform::Keychain::noDefaultKeychain:
        return L("没有默认密钥环");
    default:
        // Any other status is shown by its number, widened to 64 bits to match the %lld
        // placeholder.
        return L("密钥环服务出错 (%lld)", std::int64_t{failure.status()});
    }
}

} // namespace

QString describe(const std::exception& failure) {
    if (const auto* keychain = dynamic_cast<const Platform::KeychainStatusError*>(&failure))
        return describeKeychain(*keychain);
    return QString::fromStdString(failure.what());
}

QString keysUnavailable(const std::exception& failure) {
    // Data that is there but unusable is mended by new keys, not by waiting for the keyring.
    if (const auto* keychain = dynamic_cast<const Platform::KeychainStatusError*>(&failure);
        keychain && keychain->kind() == Kind::corruptedData)
        return L("系统密钥环中的 Zembly Key 已损坏。"
                 "请在设置菜单中选择“重置 API Key”；之前的配对将失效。");
    return L("无法从系统密钥环取得 Zembly 的 Key（%@）。请安装或解锁桌面的密钥环（GNOME 密钥环或 "
             "KWallet）；它可用后 Zembly 会自动继续。",
             describe(failure));
}

QString proxyStartFailed(const std::exception& failure, std::uint16_t port) {
    // Null for any exception that is not a system_error, which then gets the general line.
    const auto* system = dynamic_cast<const std::system_error*>(&failure);
    // Asio reports in a category of its own, which the standard's conditions do not match.
    if (system && (system->code() == std::errc::address_in_use ||
                   system->code() == asio::error::address_in_use)) {
        return L(
            "端口 %lld 已被占用：可能已有另一个 Zembly 在运行，或其他程序正在使用它。请退出那个"
            "程序后再开启分享。",
            std::int64_t{port});
    }
    return L("代理启动失败: %@", describe(failure));
}

QString remoteConnectionFailed(const std::exception& failure) {
    return L("开启安全远程连接失败: %@", describe(failure));
}

QString tunnelStartFailed(const std::exception& failure) {
    return L("隧道启动失败: %@", describe(failure));
}

QString keyResetFailed(const std::exception& failure) {
    return L("重置 Key 失败: %@", describe(failure));
}

QString settingsProblem(const Platform::UserDefaultsProblem& problem,
                        const std::filesystem::path& file) {
    using ProblemKind = Platform::UserDefaultsProblem::Kind;
    // An unreadable file names the copy kept aside (keptAs), not the settings file. Any other kind
    // is a store failure, told by its error code.
    if (problem.kind == ProblemKind::unreadable)
        return L("设置文件无法读取，Zembly 已使用默认设置启动。原文件保留在 %@。",
                 pathText(problem.keptAs));
    if (problem.error == std::errc::is_a_directory)
        return L("设置无法保存：%@ 是一个文件夹。Zembly 本次使用默认设置，更改不会被保留。",
                 pathText(file));
    // The positional %1$@ and %2$@ let a translation place the path and the error message in
    // either order.
    return L("设置无法保存（%1$@：%2$@）。Zembly 本次使用默认设置，更改不会被保留。",
             pathText(file), QString::fromStdString(problem.error.message()));
}

} // namespace MacHostApp::ErrorLines
