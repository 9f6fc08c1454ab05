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
        <source>无法从系统密钥环取得 Key: %@</source>
        <translation>无法从系统密钥环取得 Key: %@</translation>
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
        <source>此桌面没有系统托盘: 关闭窗口会将其最小化, Zembly 继续运行; 再次打开 Zembly 即可找回窗口</source>
        <translation>此桌面没有系统托盘: 关闭窗口会将其最小化, Zembly 继续运行; 再次打开 Zembly 即可找回窗口</translation>
    </message>
</context>
</TS>
