<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>MacHostApp</name>
    <message>
        <source>Ollama 未运行, 无法开启代理</source>
        <translation>Ollama is not running, cannot start the proxy</translation>
    </message>
    <message>
        <source>代理启动失败: %@</source>
        <translation>Couldn't start the proxy: %@</translation>
    </message>
    <message>
        <source>开启安全远程连接失败: %@</source>
        <translation>Couldn't open the secure remote connection: %@</translation>
    </message>
    <message>
        <source>先开启代理再开公网隧道</source>
        <translation>Start the proxy before the public tunnel</translation>
    </message>
    <message>
        <source>未找到 cloudflared (App 内置缺失且系统未安装)</source>
        <translation>cloudflared not found (not bundled with the app, not installed on the system)</translation>
    </message>
    <message>
        <source>隧道启动失败: %@</source>
        <translation>Couldn't start the tunnel: %@</translation>
    </message>
    <message>
        <source>重置 Key 失败: %@</source>
        <translation>Couldn't reset the keys: %@</translation>
    </message>
    <message>
        <source>安全远程连接</source>
        <translation>Secure remote connection</translation>
    </message>
    <message>
        <source>局域网直连</source>
        <translation>Direct over LAN</translation>
    </message>
    <message>
        <source>P2P 直连</source>
        <translation>Direct P2P</translation>
    </message>
    <message>
        <source>Zembly</source>
        <translation>Zembly</translation>
    </message>
    <message>
        <source>live</source>
        <translation>live</translation>
    </message>
    <message>
        <source>准备就绪 · 开启后手机可扫码连接</source>
        <translation>Ready · Once started, phones can scan to connect</translation>
    </message>
    <message>
        <source>开启分享</source>
        <translation>Start Sharing</translation>
    </message>
    <message>
        <source>未检测到 Ollama</source>
        <translation>Ollama not detected</translation>
    </message>
    <message>
        <source>前往安装</source>
        <translation>Install Ollama</translation>
    </message>
    <message>
        <source>请先启动 Ollama</source>
        <translation>Please start Ollama first</translation>
    </message>
    <message>
        <source>用手机 App 扫码连接</source>
        <translation>Scan with the phone app to connect</translation>
    </message>
    <message>
        <source>正在准备连接码…</source>
        <translation>Preparing pairing code…</translation>
    </message>
    <message>
        <source>连接码</source>
        <translation>Pairing code</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>已复制</source>
        <translation>Copied</translation>
    </message>
    <message>
        <source>等待手机扫码连接</source>
        <translation>Waiting for a phone to scan and connect</translation>
    </message>
    <message numerus="yes">
        <source>已连接 %lld 台手机 · %@</source>
        <translation>
            <numerusform>%lld phone connected · %@</numerusform>
            <numerusform>%lld phones connected · %@</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>已连接 %lld 台手机</source>
        <translation>
            <numerusform>%lld phone connected</numerusform>
            <numerusform>%lld phones connected</numerusform>
        </translation>
    </message>
    <message>
        <source>Bridge running</source>
        <translation>Bridge running</translation>
    </message>
    <message>
        <source>Bridge idle</source>
        <translation>Bridge idle</translation>
    </message>
    <message>
        <source>语言: %@</source>
        <translation>Language: %@</translation>
    </message>
    <message>
        <source>关闭分享</source>
        <translation>Stop Sharing</translation>
    </message>
    <message>
        <source>复制连接码</source>
        <translation>Copy Pairing Code</translation>
    </message>
    <message>
        <source>复制 API Key</source>
        <translation>Copy API Key</translation>
    </message>
    <message>
        <source>重置 API Key</source>
        <translation>Reset API Key</translation>
    </message>
    <message>
        <source>Zembly v%@</source>
        <translation>Zembly v%@</translation>
    </message>
    <message>
        <source>退出 Zembly</source>
        <translation>Quit Zembly</translation>
    </message>
    <message>
        <source>跟随系统</source>
        <translation>System Language</translation>
    </message>
    <message>
        <source>无法从系统密钥环取得 Zembly 的 Key（%@）。请安装或解锁桌面的密钥环（GNOME 密钥环或 KWallet）；它可用后 Zembly 会自动继续。</source>
        <translation>Zembly can't get its keys from the system keyring (%@). Install or unlock your desktop's keyring (GNOME Keyring or KWallet); Zembly continues by itself once it's available.</translation>
    </message>
    <message>
        <source>系统密钥环中的 Zembly Key 已损坏。请在设置菜单中选择“重置 API Key”；之前的配对将失效。</source>
        <translation>Zembly's keys in the system keyring are damaged. Choose “Reset API Key” in the settings menu; earlier pairings will stop working.</translation>
    </message>
    <message>
        <source>密钥环中的数据已损坏</source>
        <translation>the data in the keyring is damaged</translation>
    </message>
    <message>
        <source>找不到密钥环服务</source>
        <translation>no keyring service found</translation>
    </message>
    <message>
        <source>密钥环已锁定</source>
        <translation>the keyring is locked</translation>
    </message>
    <message>
        <source>没有默认密钥环</source>
        <translation>no default keyring</translation>
    </message>
    <message>
        <source>密钥环服务出错 (%lld)</source>
        <translation>keyring service error (%lld)</translation>
    </message>
    <message>
        <source>端口 %lld 已被占用：可能已有另一个 Zembly 在运行，或其他程序正在使用它。请退出那个程序后再开启分享。</source>
        <translation>Port %lld is already in use: another Zembly may be running, or another program is using it. Quit that program, then click “Start Sharing”.</translation>
    </message>
    <message>
        <source>设置文件无法读取，Zembly 已使用默认设置启动。原文件保留在 %@。</source>
        <translation>Zembly's settings couldn't be read, so it started with default settings. The old file was kept as %@.</translation>
    </message>
    <message>
        <source>设置无法保存：%@ 是一个文件夹。Zembly 本次使用默认设置，更改不会被保留。</source>
        <translation>Settings can't be saved: %@ is a folder. Zembly is using default settings for now; changes won't be kept.</translation>
    </message>
    <message>
        <source>设置无法保存（%1$@：%2$@）。Zembly 本次使用默认设置，更改不会被保留。</source>
        <translation>Settings can't be saved (%1$@: %2$@). Zembly is using default settings for now; changes won't be kept.</translation>
    </message>
    <message>
        <source>等待系统密钥环…</source>
        <translation>Waiting for the system keyring…</translation>
    </message>
    <message>
        <source>此桌面没有系统托盘: 关闭窗口会将其最小化, Zembly 继续运行; 再次打开 Zembly 即可找回窗口</source>
        <translation>This desktop has no system tray: closing the window minimizes it and Zembly keeps running; open Zembly again to bring the window back</translation>
    </message>
</context>
</TS>
