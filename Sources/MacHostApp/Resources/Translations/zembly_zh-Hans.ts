<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>MacHostApp</name>
    <message>
        <source>Ollama 未运行, 无法开启代理</source>
        <translation>Ollama 未运行, 无法开启代理</translation>
    </message>
    <message>
        <source>代理启动失败: %@</source>
        <translation>代理启动失败: %@</translation>
    </message>
    <message>
        <source>开启安全远程连接失败: %@</source>
        <translation>开启安全远程连接失败: %@</translation>
    </message>
    <message>
        <source>先开启代理再开公网隧道</source>
        <translation>先开启代理再开公网隧道</translation>
    </message>
    <message>
        <source>未找到 cloudflared (App 内置缺失且系统未安装)</source>
        <translation>未找到 cloudflared (App 内置缺失且系统未安装)</translation>
    </message>
    <message>
        <source>隧道启动失败: %@</source>
        <translation>隧道启动失败: %@</translation>
    </message>
    <message>
        <source>重置 Key 失败: %@</source>
        <translation>重置 Key 失败: %@</translation>
    </message>
    <message>
        <source>安全远程连接</source>
        <translation>安全远程连接</translation>
    </message>
    <message>
        <source>局域网直连</source>
        <translation>局域网直连</translation>
    </message>
    <message>
        <source>P2P 直连</source>
        <translation>P2P 直连</translation>
    </message>
    <message>
        <source>Zembly</source>
        <translation>Zembly</translation>
    </message>
    <message>
        <source>live</source>
        <translation>分享中</translation>
    </message>
    <message>
        <source>准备就绪 · 开启后手机可扫码连接</source>
        <translation>准备就绪 · 开启后手机可扫码连接</translation>
    </message>
    <message>
        <source>开启分享</source>
        <translation>开启分享</translation>
    </message>
    <message>
        <source>未检测到 Ollama</source>
        <translation>未检测到 Ollama</translation>
    </message>
    <message>
        <source>前往安装</source>
        <translation>前往安装</translation>
    </message>
    <message>
        <source>请先启动 Ollama</source>
        <translation>请先启动 Ollama</translation>
    </message>
    <message>
        <source>用手机 App 扫码连接</source>
        <translation>用手机 App 扫码连接</translation>
    </message>
    <message>
        <source>正在准备连接码…</source>
        <translation>正在准备连接码…</translation>
    </message>
    <message>
        <source>连接码</source>
        <translation>连接码</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>已复制</source>
        <translation>已复制</translation>
    </message>
    <message>
        <source>等待手机扫码连接</source>
        <translation>等待手机扫码连接</translation>
    </message>
    <message numerus="yes">
        <source>已连接 %lld 台手机 · %@</source>
        <translation>
            <numerusform>已连接 %lld 台手机 · %@</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>已连接 %lld 台手机</source>
        <translation>
            <numerusform>已连接 %lld 台手机</numerusform>
        </translation>
    </message>
    <message>
        <source>Bridge running</source>
        <translation>桥接运行中</translation>
    </message>
    <message>
        <source>Bridge idle</source>
        <translation>桥接空闲</translation>
    </message>
    <message>
        <source>语言: %@</source>
        <translation>语言: %@</translation>
    </message>
    <message>
        <source>关闭分享</source>
        <translation>关闭分享</translation>
    </message>
    <message>
        <source>复制连接码</source>
        <translation>复制连接码</translation>
    </message>
    <message>
        <source>复制 API Key</source>
        <translation>复制 API Key</translation>
    </message>
    <message>
        <source>重置 API Key</source>
        <translation>重置 API Key</translation>
    </message>
    <message>
        <source>Zembly v%@</source>
        <translation>Zembly v%@</translation>
    </message>
    <message>
        <source>退出 Zembly</source>
        <translation>退出 Zembly</translation>
    </message>
    <message>
        <source>跟随系统</source>
        <translation>跟随系统</translation>
    </message>
    <message>
        <source>无法从系统密钥环取得 Zembly 的 Key（%@）。请安装或解锁桌面的密钥环（GNOME 密钥环或 KWallet）；它可用后 Zembly 会自动继续。</source>
        <translation>无法从系统密钥环取得 Zembly 的 Key（%@）。请安装或解锁桌面的密钥环（GNOME 密钥环或 KWallet）；它可用后 Zembly 会自动继续。</translation>
    </message>
    <message>
        <source>系统密钥环中的 Zembly Key 已损坏。请在设置菜单中选择“重置 API Key”；之前的配对将失效。</source>
        <translation>系统密钥环中的 Zembly Key 已损坏。请在设置菜单中选择“重置 API Key”；之前的配对将失效。</translation>
    </message>
    <message>
        <source>密钥环中的数据已损坏</source>
        <translation>密钥环中的数据已损坏</translation>
    </message>
    <message>
        <source>找不到密钥环服务</source>
        <translation>找不到密钥环服务</translation>
    </message>
    <message>
        <source>密钥环已锁定</source>
        <translation>密钥环已锁定</translation>
    </message>
    <message>
        <source>没有默认密钥环</source>
        <translation>没有默认密钥环</translation>
    </message>
    <message>
        <source>密钥环服务出错 (%lld)</source>
        <translation>密钥环服务出错 (%lld)</translation>
    </message>
    <message>
        <source>端口 %lld 已被占用：可能已有另一个 Zembly 在运行，或其他程序正在使用它。请退出那个程序后再开启分享。</source>
        <translation>端口 %lld 已被占用：可能已有另一个 Zembly 在运行，或其他程序正在使用它。请退出那个程序后再开启分享。</translation>
    </message>
    <message>
        <source>设置文件无法读取，Zembly 已使用默认设置启动。原文件保留在 %@。</source>
        <translation>设置文件无法读取，Zembly 已使用默认设置启动。原文件保留在 %@。</translation>
    </message>
    <message>
        <source>设置无法保存：%@ 是一个文件夹。Zembly 本次使用默认设置，更改不会被保留。</source>
        <translation>设置无法保存：%@ 是一个文件夹。Zembly 本次使用默认设置，更改不会被保留。</translation>
    </message>
    <message>
        <source>设置无法保存（%1$@：%2$@）。Zembly 本次使用默认设置，更改不会被保留。</source>
        <translation>设置无法保存（%1$@：%2$@）。Zembly 本次使用默认设置，更改不会被保留。</translation>
    </message>
    <message>
        <source>等待系统密钥环…</source>
        <translation>等待系统密钥环…</translation>
    </message>
    <message>
        <source>此桌面没有系统托盘: 关闭窗口会将其最小化, Zembly 继续运行; 再次打开 Zembly 即可找回窗口</source>
        <translation>此桌面没有系统托盘: 关闭窗口会将其最小化, Zembly 继续运行; 再次打开 Zembly 即可找回窗口</translation>
    </message>
</context>
</TS>
